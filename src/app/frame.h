#pragma once

// One frame: collects finished work, lays the panels out, and applies what
// they asked for. Between ImGui::NewFrame and ImGui::Render.

#include "app/app_state.h"

void update(AppState& app);
