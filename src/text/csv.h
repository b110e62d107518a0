#pragma once

// Fields of the CSV files the exports write for spreadsheets: UTF-8 text
// (the files begin with a byte-order mark), every field quoted.

#include <string>
#include <string_view>

// Appends `text` as one quoted field, quotes doubled. Bytes that are not
// UTF-8 become U+FFFD, one for each ill-formed sequence (names on Linux need
// not be UTF-8, and the file says it is). A text that a spreadsheet would
// take for a formula (=, +, - or @ after any leading white space, or a tab or
// carriage return first) gets an apostrophe in front, so opening the file
// never runs a name as a formula.
void append_csv_field(std::string& out, std::string_view text);
std::string csv_field(std::string_view text);
