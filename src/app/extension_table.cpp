#include "app/extension_table.h"

// The table is not built yet: the side panel stays an empty frame.
void draw_extension_table(const UiContext&, ScanView&, ViewActions&) {}
