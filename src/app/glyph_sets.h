#pragma once

// Which characters the atlas holds: what the program itself draws, and how a
// set of wanted characters is split into the ranges ImGui rasterises and the
// characters drawn through stand-ins.

#include <cstdint>
#include <functional>
#include <vector>

#include "text/codepoint_set.h"
#include "text/messages.h"

// What the program itself draws in a language: Latin, Latin-1, Latin
// Extended, Greek, Cyrillic, that language's column of the message table, the
// languages' own names, the fixed texts and symbols. Other languages' texts
// join when the language menu switches (every CJK glyph costs four rasters).
CodepointSet program_glyphs(Language lang);

struct GlyphRanges {
    // ImGui's ranges (first, last pairs ending in 0) of the wanted characters
    // it rasterises itself.
    std::vector<std::uint16_t> all;
    // The same less the characters of the CJK blocks that a CJK face draws,
    // for the other faces: a symbol font's few kana would come out a size
    // smaller than the kana around them.
    std::vector<std::uint16_t> without_cjk;
    // The wanted characters that need stand-ins, ascending.
    std::vector<char32_t> stand_ins;
};
// `cjk_face_draws(c)` is asked only of characters of the CJK blocks.
GlyphRanges glyph_ranges(const CodepointSet& wanted, const std::function<bool(char32_t)>& cjk_face_draws);
