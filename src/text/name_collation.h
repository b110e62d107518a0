#pragma once

// Names in the order a reader of the language expects: the language's
// collation (ICU), runs of digits compared by their value as ICU's numeric
// collation compares them ("file2" before "file10", "file02" beside "file2"),
// letters first, then accents, then case ("file" before "File"). Names are
// bytes: an invalid sequence collates as U+FFFD, and names that collate alike
// are ordered by their bytes, so the order is total and the same on every run.

#include <string>
#include <string_view>

#include "text/messages.h"

struct NameCollation;

// Made on first use of each language, kept for the process; any thread.
const NameCollation& name_collation(Language lang);

// The letters and numbers of `name` (no accents, no case) as bytes: where
// two names' keys differ, their byte order is the names' order; names with
// equal keys are told apart by compare_names. Most names are keyed from a
// table without asking ICU.
void append_name_key(const NameCollation& collation, std::string& key, std::string_view name);
// < 0, 0 or > 0; 0 only for the same bytes.
int compare_names(const NameCollation& collation, std::string_view a, std::string_view b);
