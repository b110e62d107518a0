#pragma once

// Text as the window hands it to ImGui. This ImGui build stores characters in
// 16 bits, so characters outside the Basic Multilingual Plane (emoji such as
// 🔍 🌙 🔗, historic scripts) are drawn through private-use stand-ins: the
// atlas gives each a slot in U+E000–U+F8FF with its own glyph, and
// display_text swaps them in.

#include <string>
#include <string_view>
#include <unordered_map>

inline constexpr char32_t STAND_IN_FIRST = 0xE000;
// What a character with no glyph in the atlas is drawn as (□): unlike U+FFFD,
// which stands for bytes that are not UTF-8, the name itself is sound.
inline constexpr char32_t MISSING_GLYPH = 0x25A1;
inline constexpr char32_t STAND_IN_LAST = 0xF8FF;

// Characters ImGui cannot take as they are: beyond 16 bits, or private-use
// ones that a stand-in could be mistaken for.
inline bool needs_stand_in(char32_t c) { return c > 0xFFFF || (c >= STAND_IN_FIRST && c <= STAND_IN_LAST); }

// The stand-ins of the last built atlas, which build_fonts fills. UI thread only.
std::unordered_map<char32_t, char16_t>& stand_in_slots();

// The text as ImGui must be given it: invalid UTF-8 becomes U+FFFD and
// characters beyond U+FFFF (and real private-use characters) become their
// stand-ins, or MISSING_GLYPH when the atlas has no glyph for them.
std::string display_text(std::string_view text);
