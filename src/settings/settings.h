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
// beside the settings folder is read when the file itself cannot be. Either
// is read only when it is a regular file: a link, a FIFO or a device there
// counts as no file.
SettingPairs read_settings();
std::optional<std::string> get_setting(std::string_view key);
// A list of lines kept in one value (a value holds no line break, and loses
// white space at its ends): the lines joined by "\n", with "\\" for a
// backslash, "\t", "\r", "\v" and "\f" for those characters, and "\s" for a
// space at either end of the value. Decoding reads "\s" as a space anywhere
// and keeps an unknown escape as written, so a hand-edited "C:\x" stays
// "C:\x". The empty value is no lines; a list of one empty line is not kept.
std::string encode_setting_lines(const std::vector<std::string>& lines);
std::vector<std::string> decode_setting_lines(std::string_view value);
// Removes every pair whose key is in `remove`, then appends `pair` (callers
// pass its key in `remove`, so it ends up once, as the last line). A key with a
// line break or "=", or a value with a line break, leaves the file unchanged.
// The new file replaces settings.ini by a rename, so a link there is replaced,
// never written through.
void set_setting(const std::optional<std::pair<std::string, std::string>>& pair,
                 const std::vector<std::string>& remove);
