#pragma once

// One scan result: every file and folder is a row of parallel arrays, addressed
// by a 32-bit id, with all names in one byte pool. There is no object per node,
// so a tree of tens of millions of entries costs 39 bytes a node plus its name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/pod_array.h"

using NodeId = std::uint32_t;
inline constexpr NodeId NO_NODE = 0xFFFFFFFFu;

inline constexpr std::uint8_t NODE_DIR = 1;
// The folder's listing failed (or was cut short): its contents are missing.
inline constexpr std::uint8_t NODE_UNREADABLE = 2;
// Moved to the trash: totals zeroed, readers skip the node and its subtree.
inline constexpr std::uint8_t NODE_DELETED = 4;
// A further name of a file listed elsewhere; its space counts at the primary name only.
inline constexpr std::uint8_t NODE_HARDLINK = 8;
// Left out by the scan's exclude rules (or a cache folder's tag): listed so
// nothing silently vanishes, but never read, with no size of its own.
inline constexpr std::uint8_t NODE_EXCLUDED = 16;
// With NODE_EXCLUDED: left out for being on another mount (a mount point or a
// bind mount inside the tree) that the scan does not enter.
inline constexpr std::uint8_t NODE_OTHER_MOUNT = 32;
// A folder the scan never got to: in the tree of a scan still running, not
// read yet; in a finished tree, with NODE_UNREADABLE, not read because the
// scan was stopped first (its contents are missing, as an unreadable
// folder's are).
inline constexpr std::uint8_t NODE_NOT_READ = 64;

// A single name is cut to this many bytes, on a UTF-8 character boundary.
inline constexpr std::size_t MAX_NAME_BYTES = 0xFFFF;
// Ids run from 0 to NO_NODE - 1, and name offsets are 32-bit.
inline constexpr std::uint64_t MAX_NODES = NO_NODE;
inline constexpr std::uint64_t MAX_POOL_BYTES = std::uint64_t{1} << 32;

// Widths: ids and counts are 32-bit (a tree never holds more than 2^32 - 1
// nodes), sizes 64-bit (files beyond 4 GiB are common), times 32-bit Unix
// seconds (0 = none), name lengths 16-bit (names are cut at 65,535 bytes).
static_assert(sizeof(NodeId) == 4);

// A name of a file that has several (hard links), with the file's identity.
struct LinkedName {
    NodeId node;
    std::uint64_t device;
    std::uint64_t inode;
};

struct FileTree {
    PodArray<NodeId> parent;          // NO_NODE for the root only; always < own id
    PodArray<std::uint64_t> size;     // files: length; folders: sum below, after aggregate()
    PodArray<std::uint64_t> allocated;
    PodArray<std::uint32_t> modified; // folders: newest in the subtree, after aggregate()
    PodArray<std::uint32_t> files;    // filled by aggregate()
    PodArray<std::uint32_t> folders;  // filled by aggregate()
    PodArray<std::uint8_t> flags;
    PodArray<std::uint32_t> name_offset;
    PodArray<std::uint16_t> name_len;
    // Bytes as the file system gave them, not always UTF-8. push_node is the
    // only writer, so names lie in id order, back to back:
    // name_offset[n + 1] == name_offset[n] + name_len[n]. The name search
    // reads a range of ids as one run of the pool.
    PodArray<char> names;
    // Every name in the tree of a file with several names, in no particular
    // order: what tells an exported scan's reader which names are one file
    // (NODE_HARDLINK only says which names count no space). Filled by the scan.
    std::vector<LinkedName> linked_names;
    // Owner, group, and type and permission bits, one per node, kept only
    // when a scan is asked to (for the exports that carry them): 10 bytes a
    // node the window does not spend. Empty otherwise.
    PodArray<std::uint32_t> uid;
    PodArray<std::uint32_t> gid;
    PodArray<std::uint16_t> mode;
    bool has_owners() const { return !uid.empty(); }

    // What the tree may hold. The defaults are the format's hard limits; tests
    // lower them to reach the limit with a small tree.
    std::uint64_t max_nodes = MAX_NODES;
    std::uint64_t max_pool_bytes = MAX_POOL_BYTES;
    // Set once a push_node was refused for lack of room. A scan that hits a limit
    // marks the folders it could not store NODE_UNREADABLE, so the tree stays
    // consistent and says truthfully which contents are missing.
    bool limit_reached = false;

    // Appends one node and returns its id, or NO_NODE (tree unchanged,
    // limit_reached set) when the node or its name does not fit.
    NodeId push_node(NodeId parent_id, std::string_view name_text, std::uint64_t size_bytes,
                     std::uint64_t allocated_bytes, std::uint32_t modified_time,
                     std::uint8_t node_flags);
    // Whether `count` more nodes with `name_bytes` of names in all would fit.
    bool has_room(std::uint64_t count, std::uint64_t name_bytes) const;

    std::size_t node_count() const { return parent.size(); }
    // Inline: every search and walk reads millions of names.
    std::string_view name(NodeId id) const { return {names.data() + name_offset[id], name_len[id]}; }
    std::string_view name_pool() const { return {names.data(), names.size()}; }
    std::string path_of(NodeId id) const;
    bool is_dir(NodeId id) const { return (flags[id] & NODE_DIR) != 0; }
    bool is_deleted(NodeId id) const { return (flags[id] & NODE_DELETED) != 0; }
    // Neither deleted nor inside a deleted folder: walks up to the root.
    bool is_live(NodeId id) const;

    // Rolls sizes, counts and times up to the root. Exactly once, after the last
    // push_node: a second call would count everything twice.
    void aggregate();
    // The same for a tree that grew from `first` nodes since it was last
    // aggregated (an append-only tree, parents before children): the new nodes
    // are rolled up, and their totals added to the older nodes above them.
    // Returns the older nodes whose totals changed, in no particular order.
    std::vector<NodeId> aggregate_from(std::size_t first);
    // Marks an item deleted and takes its totals off every ancestor. Returns the
    // changed ancestors, nearest first, the root last; the caller re-sorts them.
    std::vector<NodeId> mark_deleted(NodeId id);
    // Drops the arrays' spare capacity once no more nodes will come.
    void trim();
    // Bytes reserved by the arrays and the pool (capacities, not lengths).
    std::uint64_t memory_bytes() const;
};

// The live folders (none in a deleted subtree) whose contents are missing
// (NODE_UNREADABLE): what a summary owes the reader so a tree short of them
// is never taken for a complete one. Folders a stopped scan never read
// (NODE_NOT_READ too) are not counted: the summary says the scan stopped.
std::uint64_t count_unreadable_folders(const FileTree& tree);

// The longest prefix of at most `limit` bytes that does not split a UTF-8 sequence.
std::string_view cut_on_char_boundary(std::string_view text, std::size_t limit);

// Stops the process: an id outside the tree is a programming error, and going on
// would read or corrupt another node.
void check_node(const FileTree& tree, NodeId id);
