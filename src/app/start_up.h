#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/app_state.h"

// ombrel-disk [--compare SNAPSHOT] [--open FILE | PATH], --help, --version.
struct StartArgs {
    enum class Ask { Window, Help, Version };
    Ask ask = Ask::Window;
    std::optional<std::string> compare;  // a snapshot or a scan file
    std::optional<std::string> open;     // a scan file; "-" is standard input
    std::optional<std::string> path;     // scanned at once
};

// The language the settings or, else, the environment choose, made current.
Language set_start_language();

// The command line (the program name first); an unknown option, a missing
// value or an argument too many gives the reason, in the current language.
std::expected<StartArgs, std::string> parse_start_args(int argc, const char* const* argv);
// What --help prints, in the current language.
std::string usage_text();
// What is printed when there is no display to open the window on.
std::string no_display_text();

// Start-up in the documented order, with the given command-line arguments
// (the program name first). Needs a current ImGui context.
AppState create_app(int argc, const char* const* argv);
