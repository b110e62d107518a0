#pragma once

// The window's glyph atlas. Dear ImGui bakes a fixed atlas, so it must hold
// every character the program may draw: the current language's texts, the
// symbols, and the characters of the names in the scans being shown. The
// faces come from the language's font chain (font_files.h); characters beyond
// 16 bits are rasterised here into stand-in slots (display_text.h).

#include <cstdint>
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
