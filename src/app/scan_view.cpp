#include "app/scan_view.h"

ScanView make_scan_view(ScanOutcome&& outcome) {
    ScanView view;
    view.tree = std::move(outcome.tree);
    view.index = std::move(outcome.index);
    view.elapsed = outcome.elapsed;
    view.used_mft = outcome.used_mft;
    view.mft_denied = outcome.mft_denied;
    return view;
}
