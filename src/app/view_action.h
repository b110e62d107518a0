#pragma once

// What panels ask for. Drawing never changes another panel's state and never
// calls the operating system: it pushes requests, and one function applies
// them once the frame is drawn, in the order they came.
//
// Requests about one node of the current scan (select, reveal, zoom, ask to
// trash, export a folder) are view requests: at most one takes effect per
// frame, the one from the panel that comes first in ViewSource's order (the
// treemap's header before its area before the central panel before a
// shortcut); within one panel the later request wins (a menu item over the
// click that opened it).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/scan_view.h"
#include "app/theme.h"
#include "insights/analysis.h"
#include "text/messages.h"

namespace request {

// View requests, about a node of the current scan.
// With `row`, the node's row in the list shown, which scrolls just far
// enough to show it (a key moved the selection there).
struct Select {
    NodeId node;
    std::optional<std::size_t> row = std::nullopt;
};
struct Reveal { NodeId node; };          // select, show its row in the folder tree
struct Zoom { NodeId node; };            // the treemap's root, selected and revealed
struct AskTrash { NodeId node; };        // opens the confirmation
struct ExportFolder { NodeId node; bool folders_only; };
struct Refresh { NodeId node; };         // read the folder again (the root: rescan)

// The current scan's panels.
struct ToggleFolder { NodeId node; };    // open or close a folder row
struct SortFolderTree { SortState sort; };
struct SortFileTable { SortState sort; };  // the largest files and the search results
struct SortTypeTable { SortState sort; };
struct Highlight { std::optional<std::string> extension; };  // none ends the highlight
struct OpenItem { NodeId node; };
struct ShowItem { NodeId node; };
struct CopyPath { NodeId node; };

// The trash dialog's answer.
struct ConfirmTrash {};
struct CancelTrash {};

// The application.
struct Scan { std::string path; bool force; };
struct StopScan { std::string path; };
struct SwitchPath { std::string path; };
struct CloseScan { std::string path; };
struct Search {};
struct SetLanguage { Language language; };
struct SetTheme { ThemePreference theme; };
struct SetExact { bool exact; };
struct SetMeasure { Measure measure; };
struct SetViewMode { ViewMode mode; };
struct ShowTreemap { bool shown; };
struct ShowSidePanel { bool shown; };  // the type table on a narrow window
struct ShowAbout {};
struct ShowAnalysis {};
// The scan options window: opened with what the settings hold, saved when
// its patterns compile (else it stays open with the reason), closed unsaved.
struct ShowScanOptions {};
struct SaveScanOptions {};
struct CloseScanOptions {};
struct ShowOpenFile {};
struct OpenScanFile { std::string path; };  // the path box's, or a file dropped on the window
struct CloseOpenFile {};
// The analysis window.
struct StartAnalysis { AnalysisKind kind; };
struct CompareWithKept { std::string path; };  // a kept scan of the path shown
struct PickSnapshot { std::string path; };     // to compare with: picked from the list or typed
struct ListSnapshots {};                       // read the last save's folder again
struct StopAnalysis {};
struct ExportAnalysis {};
struct ShowPath { std::string path; };         // in the file manager
struct RevealResult { std::string relative; }; // below the results' root, in the folder tree
// The change overlay of the current scan.
struct ShowChanges {};                  // from the comparison in the analysis window
struct HideChanges {};
struct ChangeColours { bool on; };      // the treemap by change (on) or by type
struct FocusSearch {};
// A panel's list of a large subtree, worked out on a task.
struct CountTypes { NodeId root; };
struct CollectLargest {};
// Reads the volume behind `path` again through the block device `device`,
// opened with administrator rights by the privileged opener.
struct ReadVolumeWithRights { std::string path; std::string device; };
struct OpenLink { std::string uri; };

}  // namespace request

using ViewAction =
    std::variant<request::Select, request::Reveal, request::Zoom, request::AskTrash, request::ExportFolder, request::Refresh,
                 request::ToggleFolder, request::SortFolderTree, request::SortFileTable, request::SortTypeTable,
                 request::Highlight, request::OpenItem,
                 request::ShowItem, request::CopyPath, request::ConfirmTrash, request::CancelTrash, request::Scan, request::StopScan, request::SwitchPath, request::CloseScan,
                 request::Search, request::SetLanguage, request::SetTheme, request::SetExact, request::SetMeasure, request::SetViewMode,
                 request::ShowTreemap, request::ShowSidePanel, request::ShowAbout, request::ShowAnalysis, request::ShowScanOptions,
                 request::SaveScanOptions, request::CloseScanOptions, request::ShowOpenFile, request::OpenScanFile, request::CloseOpenFile, request::StartAnalysis, request::CompareWithKept, request::PickSnapshot, request::ListSnapshots,
                 request::StopAnalysis, request::ExportAnalysis, request::ShowPath, request::RevealResult, request::ShowChanges, request::HideChanges, request::ChangeColours,
                 request::FocusSearch, request::CountTypes, request::CollectLargest, request::ReadVolumeWithRights, request::OpenLink>;

// Who asked; only the view requests care (see above). Ordered lowest first.
enum class ViewSource : std::uint8_t { App, Shortcut, CentralPanel, TreemapArea, TreemapHeader };

struct ViewActions {
    std::vector<std::pair<ViewSource, ViewAction>> list;
    void push(ViewAction action, ViewSource source = ViewSource::App) {
        list.emplace_back(source, std::move(action));
    }
};

// Whether the request is one of the one-per-frame view requests.
bool is_view_request(const ViewAction& action);

