#pragma once

// Errors are worded in English where they arise (the readers, the C
// library), and ombrel-scan prints them so for scripts and logs. Shown in the
// window, their known phrases are put in the user's language; paths, numbers
// and anything else stay as they are.

#include <string>
#include <string_view>

std::string localized_error(std::string_view english);
