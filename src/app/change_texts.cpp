/*
 * Builds the two texts of a change overlay: a one-line summary of changes.total beside the net
 * change, and a tooltip for one node. A folder's tooltip gives its added, removed and modified
 * counts with their bytes. A file's tooltip gives its kind of change and its size before and
 * after. Both texts take the modified figure from modified_bytes, which is given the totals or the
 * folder together with the net or node delta.
 */
#include "app/change_texts.h"

#include "text/format.h"
#include "text/messages.h"

std::string change_totals_text(const ChangeOverlay& changes) {
    const FolderChange& t = changes.total;
    // Removed bytes are unsigned; they are negated as __int128 so that a count above INT64_MAX
    // cannot overflow before clamp_delta takes it.
    return trf("新增 {}，移除 {}，修改 {}，淨變化 {}",
               {format_signed_size(clamp_delta(t.added_bytes)),
                format_signed_size(clamp_delta(-static_cast<__int128>(t.removed_bytes))),
                format_signed_size(modified_bytes(t, changes.net)), format_signed_size(changes.net)});
}

std::string change_detail_text(const ChangeOverlay& changes, const FileTree& tree, NodeId node) {
    // A node id past the overlay's arrays gets no text, so a tooltip asked for it stays empty.
    if (node >= changes.delta.size()) return {};
    const std::int64_t delta = changes.delta[node];
    if (tree.is_dir(node)) {
        const FolderChange* f = changes.folder(node);
        // A folder the overlay keeps no FolderChange for has nothing to report.
        if (!f) return {};
        return trn("新增 {0} 個檔案（{1}）\n移除 {2} 個檔案（{3}）\n修改 {4} 個檔案（{5}）",
                   {f->added, format_size(f->added_bytes), f->removed, format_size(f->removed_bytes), f->modified,
                    format_signed_size(modified_bytes(*f, delta))});
    }
    const std::uint64_t now = tree.size[node];
    switch (changes.change[node]) {
        case NodeChange::None: return {};
        case NodeChange::Added: return std::string(tr("新檔案")) + "\n" + format_size(now);
        case NodeChange::Modified: break;
    }
    const std::string kind(delta > 0 ? tr("變大") : delta < 0 ? tr("變小") : tr("未變更"));
    // The size before is the size now minus the delta, in __int128 so a uint64 size minus a
    // negative delta cannot overflow. Example: now 300 and delta −50 give before 350, so the text
    // reads "smaller", then 350 → 300 (−50).
    const __int128 before = static_cast<__int128>(now) - delta;
    if (before < 0 || delta == 0) return kind;  // the size moved since the comparison; the change alone is known
    return kind + "\n" + format_size(static_cast<std::uint64_t>(before)) + " → " + format_size(now) + " (" +
           format_signed_size(delta) + ")";
}
