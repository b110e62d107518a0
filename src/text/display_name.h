#pragma once

// What a name looks like on screen. A name is drawn on one line, in the order
// the eye reads it: control characters become visible symbols, and
// right-to-left runs (Arabic, Hebrew) are put in visual order with Arabic
// letters in their joined forms. Only drawing uses this; sorting, search,
// paths and everything written keep the name's own (logical) text.

#include <string>
#include <string_view>

#include "text/codepoint_set.h"

// `utf8` as it is drawn:
// - C0 controls and DEL as their Control Pictures (U+2400 + c, DEL ␡ U+2421),
//   so a newline shows as ␊ and a tab as ␉;
// - C1 controls, which have no pictures, as their code in angle brackets,
//   "⟨U+0085⟩";
// - invalid UTF-8 as U+FFFD, one per maximal ill-formed subpart, as repair_utf8;
// - with a right-to-left character, the whole text reordered by the Unicode
//   bidirectional algorithm (direction from its first strong character),
//   Arabic shaped to presentation forms with the lam-alef ligatures, mirrored
//   brackets swapped, and the bidi controls and ligature fillers dropped.
// Printable ASCII comes back as it is, without further work: this runs for
// every row on screen in every frame.
std::string display_name(std::string_view utf8);

// Adds what display_name may draw for text made of the characters in `set`:
// the joined Arabic forms and ligatures of its Arabic letters, the mirrors of
// its brackets, and the symbols for control characters. The window's glyph
// atlas holds the characters of the names shown; with these it holds what is
// drawn for them.
void add_display_forms(CodepointSet& set);
