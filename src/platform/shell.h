#pragma once

// The desktop's services the window uses: opening a link or file with its
// default application, and the user's Desktop folder.

#include <string>

// Hands the URI to the default application without waiting for it. False when
// no application could be started.
bool open_uri(const std::string& uri);

// Opens the file or folder with its default application, not waited for.
bool open_item(const std::string& path);

// Asks the file manager to show the item selected (D-Bus FileManager1
// ShowItems); without a file manager on the bus, opens the folder holding it.
bool show_in_file_manager(const std::string& path);

// The file:// URI (empty authority) of an absolute path given as bytes: every
// byte but "/" and RFC 3986's unreserved characters is percent-encoded, so the
// URI names the path's exact bytes, valid UTF-8 or not. Empty for a relative
// path.
std::string file_uri(const std::string& path);

// The XDG desktop folder when it exists; else $HOME/Desktop when that exists;
// else the home folder; else the current folder.
std::string desktop_dir();
