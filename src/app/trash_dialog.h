#pragma once

// The confirmation before an item goes to the trash.

#include "app/app_state.h"
#include "app/view_action.h"

// Drawn while a deletion awaits confirmation (Dialogs::pending_delete).
// True in its first frame, which ImGui keeps hidden while it sizes it: the
// frame after must come without waiting for input.
bool draw_trash_dialog(const AppState& app, ViewActions& out);
