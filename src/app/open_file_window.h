#pragma once

// The "Open scan file" window: a path box for a scan another program or
// machine wrote (ncdu's JSON export, plain, .gz or .zst), opened as a scan of
// its own. Enter or Open opens it; Escape or Cancel closes the window.

#include <string>

#include "app/ui.h"
#include "app/view_action.h"

void draw_open_file_window(const UiContext& ui, std::string& path, ViewActions& out);
