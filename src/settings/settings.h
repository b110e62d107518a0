#pragma once

// The user's few choices (language, theme, Exact search) in one key=value
// file. Nothing is cached: every read goes to the file, every change rewrites
// it under a lock shared by all running copies, through a renamed temporary
// file, so no copy ever sees a half-written file. Failures are silent: a read
// that fails answers as if the key were absent, a write that fails leaves the
// previous file as it was.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// $APPDATA/Ombrel Disk/settings.ini, else $XDG_CONFIG_HOME/Ombrel Disk/...,
// else $HOME/.config/Ombrel Disk/...; none without any of them.
std::optional<std::filesystem::path> settings_path();
// Pairs in file order, duplicates included; the older location "tree/settings.ini"
// beside the settings folder is read when the file itself cannot be.
SettingPairs read_settings();
std::optional<std::string> get_setting(std::string_view key);
// Removes every pair whose key is in `remove`, then appends `pair` (callers
// pass its key in `remove`, so it ends up once, as the last line). A key with a
// line break or "=", or a value with a line break, leaves the file unchanged.
void set_setting(const std::optional<std::pair<std::string, std::string>>& pair,
                 const std::vector<std::string>& remove);
