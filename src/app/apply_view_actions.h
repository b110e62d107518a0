#pragma once

// Carries out what the panels asked for in the frame just drawn (see
// view_action.h for the order), starting the tasks that features own.

#include "app/app_state.h"
#include "app/view_action.h"

void apply_view_actions(AppState& app, const ViewActions& actions);
