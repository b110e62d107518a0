#pragma once

#include <string_view>

// `text` without Unicode white space (the White_Space property: tabs, line
// ends, no-break and ideographic spaces, ...) at either end. Invalid UTF-8 is
// never white space and is kept as it is.
std::string_view trim_white_space(std::string_view text);
