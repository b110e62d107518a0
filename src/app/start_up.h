#pragma once

#include "app/app_state.h"

// Start-up in the documented order, with the given command-line arguments
// (the program name first). Needs a current ImGui context.
AppState create_app(int argc, const char* const* argv);
