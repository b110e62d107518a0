#pragma once

// What a scan reads, chosen before it starts: a folder walked, an NTFS volume
// read through its Master File Table (its mount point, the block device or a
// disk image), or a scan file another scan wrote (ncdu's JSON export, plain,
// gzip or zstd). Each kind is read by its own engine; run_scan only
// dispatches on the kind, so another kind of source is one more case there.

#include <memory>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "scanner/scan_options.h"

enum class SourceKind : std::uint8_t { Folder, Volume, ScanFile };

struct ScanSource {
    SourceKind kind = SourceKind::Folder;
    // As the user gave it, normalized: what the path box shows, and the
    // folder walked when a volume cannot be read.
    std::string path;
    // Opened by the MFT reader: the volume's mount point, device or image
    // ("\\.\C:" for the Windows drive forms).
    std::string volume;
    // The tree's root name.
    std::string root_name;
    // Whether the tree's paths name files on this system: not so for a
    // device or an image read through its MFT.
    bool paths_on_disk = true;
    // A volume tried because the engine was automatic: when it cannot be read
    // the folder is walked instead.
    bool walk_if_unreadable = false;
    // The volume's block device opened already, read-only, by the privileged
    // opener: read through it as this user. Shared, since the source is
    // copied into the scan's task; closed when the last copy goes.
    std::shared_ptr<const OwnedFd> opened_volume;
};

// Trims Unicode white space; a drive letter with a colon, with or without one
// separator after it, becomes the upper-case letter followed by ":\".
std::string normalize_scan_path(std::string_view path);

// Whether the text names a whole drive in the Windows forms "c:" or "c:\".
bool is_drive_root(std::string_view path);

// A scan file to read ("-": standard input); its paths are not on this disk.
ScanSource scan_file_source(std::string_view path);

// Cheap: looks at the path's text and one stat, never at the volume's
// contents (the MFT reader tells an NTFS volume from anything else, and its
// refusal is what sends an automatic scan to the walk).
ScanSource choose_source(std::string_view path, const ScanOptions& options);
