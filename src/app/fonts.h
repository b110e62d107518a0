#pragma once

// The window's fonts. Dear ImGui bakes a fixed glyph atlas, so the atlas must
// hold every character the program may draw: the current language's texts,
// the symbols, and the characters of the names in the scans being shown. The base
// font comes first, then the CJK fonts in the order the interface language
// prefers, so shared Han characters take that language's forms.
//
// This ImGui build stores characters in 16 bits. Characters outside the Basic
// Multilingual Plane (emoji such as 🔍 🌙 🔗, historic scripts) are therefore
// drawn through private-use stand-ins: each gets a slot in U+E000–U+F8FF whose
// glyph this module rasterises itself, and display_text swaps them in.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/codepoint_set.h"
#include "text/messages.h"

struct ImFont;
struct ImFontAtlas;

inline constexpr float UI_FONT_SIZE = 14.0f;     // everything not named below
inline constexpr float ROW_FONT_SIZE = 13.0f;    // list rows and headers
inline constexpr float LABEL_FONT_SIZE = 11.0f;  // treemap labels
inline constexpr float BIG_FONT_SIZE = 16.0f;    // the placeholder's Scan button

struct FontSet {
    ImFont* ui = nullptr;
    ImFont* rows = nullptr;
    ImFont* labels = nullptr;
    ImFont* big = nullptr;
    ImFont* mono = nullptr;  // paths in dialogs, at the UI size
};

struct FontFile {
    std::string path;
    int face = 0;  // index inside a font collection (.ttc)
};

// The fallback groups, tried in the language's order; in each, the first
// font found is taken. On Linux each CJK group is the Noto Sans CJK face of
// its script, and the last group the files any Linux desktop may have.
enum class FontGroup : std::uint8_t { Simplified, Traditional, Japanese, Korean, Other };
std::vector<FontGroup> font_group_order(Language lang);

// The base fonts (a face covering every text and symbol of the program), then
// one font per group that has one, in the language's order.
std::vector<FontFile> font_chain(Language lang);

// A font file's bytes, read from disk at most once per process. Null when it
// cannot be read.
std::shared_ptr<const std::vector<unsigned char>> font_bytes(const std::string& path);
// How many font files have been read from disk so far.
int font_file_reads();

// What the program itself draws in a language: Latin, Latin-1, Latin
// Extended, Greek, Cyrillic, that language's column of the message table, the
// languages' own names, the fixed texts and symbols. Other languages' texts
// join when the language menu switches (every CJK glyph costs four rasters).
CodepointSet program_glyphs(Language lang);

// The atlas's wanted contents and what was last built.
struct FontState {
    CodepointSet names;  // characters of the scans shown, beyond the program's own
    Language language = Language::En;
    float scale = 1.0f;  // pixels per point
    bool dirty = true;   // rebuild before the next frame
    FontSet fonts;
    std::vector<std::uint16_t> ranges;  // the atlas reads these while it builds
    std::vector<std::uint16_t> ranges_without_cjk;  // less what the CJK faces draw, for the other faces
};

// The language menu and start-up: put the language's font group first.
void apply_fonts(FontState& state, Language lang);

// Rebuilds the atlas from `state` (language, names, scale). The renderer must
// upload the atlas texture again afterwards.
void build_fonts(FontState& state, ImFontAtlas& atlas);

// An atlas rebuild allocates the same dozen megabytes each time. Kept in the
// heap instead of fresh mappings, they are not faulted in again, which saves
// a third of a rebuild. Call once at start.
void keep_atlas_memory();

// The text as ImGui must be given it: invalid UTF-8 becomes U+FFFD and
// characters beyond U+FFFF (and real private-use characters) become their
// stand-ins, or U+FFFD when the atlas has no glyph for them.
std::string display_text(std::string_view text);
