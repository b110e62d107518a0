#pragma once

// One finished scan as the window and its background jobs share it. The UI
// thread owns the record through a shared pointer; a job that reads the tree
// holds its own reference, so a rescan or a closed view never frees a tree in
// use. Every change to the tree (a deletion) bumps the generation, and every
// cache built from the tree remembers the generation it was built from.

#include <cstdint>
#include <memory>
#include <string>

#include "model/child_index.h"
#include "model/file_tree.h"

// Where a tree read from a scan file came from; `file` empty for a scan.
struct ScanFileOrigin {
    std::string file;             // the scan file read ("-": standard input)
    std::uint64_t scanned_at = 0; // Unix seconds; 0 when the file does not say
    std::string scanned_by;       // the program that wrote it, with its version
};

// How much of its source a tree holds.
enum class TreeState : std::uint8_t {
    Finished,  // all of it (less what could not be read)
    Reading,   // what a running scan has read so far: folders not read yet carry NODE_NOT_READ
    Stopped,   // what a scan had read when it was stopped: those folders carry NODE_NOT_READ too
};

struct ScanData {
    FileTree tree;
    ChildIndex index;
    double elapsed = 0;  // seconds the listing took
    bool used_mft = false;
    bool mft_denied = false;
    // Whether the tree's paths name files on this system (not so for a disk
    // image or a device read through its MFT, nor for a scan file): opening,
    // showing and trashing an item need them.
    bool paths_on_disk = true;
    std::uint64_t generation = 0;
    // A tree read from a scan file: where, when and by what it was scanned.
    ScanFileOrigin from_file{};
    // With mft_denied: the block device to read with administrator rights.
    std::string mft_device{};
    // Why an NTFS volume's MFT could not be read when its folders were
    // walked instead; empty otherwise.
    std::string mft_error{};
    // count_unreadable_folders of the tree, kept so the summary drawn every
    // frame need not count; counted again when a deletion may change it.
    std::uint64_t unreadable_folders = 0;
    TreeState state = TreeState::Finished;
    // A tree of a running scan: whether its node ids name the same items in
    // the scan's later trees and its finished one (the walk's do: its tree
    // only grows), so what the window remembers by id carries over.
    bool ids_carry_over = false;
};

// Takes a node out of the tree after it left the disk: its ancestors' totals
// drop and every cache of the tree goes stale.
inline void mark_deleted(ScanData& data, NodeId node) {
    data.tree.mark_deleted(node);
    if (data.unreadable_folders != 0) data.unreadable_folders = count_unreadable_folders(data.tree);
    ++data.generation;
}
