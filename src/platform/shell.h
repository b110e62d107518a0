#pragma once

// The desktop's services the window uses: opening a link or file with its
// default application, and the user's Desktop folder.

#include <string>

// Hands the URI to the default application without waiting for it. False when
// no application could be started.
bool open_uri(const std::string& uri);

// The XDG desktop folder when it exists; else $HOME/Desktop when that exists;
// else the home folder; else the current folder.
std::string desktop_dir();
