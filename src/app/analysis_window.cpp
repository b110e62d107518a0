#include "app/analysis_window.h"

// The tools are not in the window yet (ombrel-scan has them): the "Pro tools"
// button sets Dialogs::analysis and nothing opens.
void draw_analysis_window(const AppState&, ViewActions&) {}
