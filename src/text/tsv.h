#pragma once

// Text written one record per line with tab-separated fields: paths and names
// may hold any byte but NUL, so the four that would break a line or a field
// are escaped.

#include <string>
#include <string_view>

// Appends `text` with tab, line feed, carriage return and backslash written as
// \t, \n, \r and \\; every other byte as it is (names need not be UTF-8).
void append_tsv_escaped(std::string& out, std::string_view text);
