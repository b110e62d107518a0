#pragma once

// The About window: name and version, what the program does, its shortcuts,
// the libraries it is built with and the link to its web site.

#include "app/ui.h"
#include "app/view_action.h"

// `open` is cleared by the window's close button.
void draw_about_window(const UiContext& ui, bool& open, ViewActions& out);
