#include "app/file_table_view.h"

// The lists are not built yet: the panel stays empty, as the view-mode
// selector above it already lets the user choose them.
void draw_file_table(const UiContext&, ViewMode, ScanView&, ViewActions&) {}
