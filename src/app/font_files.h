#pragma once

// Where the window's fonts come from: the font files found through
// fontconfig or at known paths, the chain of faces tried for each character,
// and the files' bytes, each read once per process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/messages.h"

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
// one font per group that has one, in the language's order. The base fonts
// come first so Latin keeps one look; the language's own CJK face comes next
// so shared Han characters take that language's forms.
std::vector<FontFile> font_chain(Language lang);

// The regular face of `family` as fontconfig has it installed; none when only
// another family would stand in for it. Asked of fontconfig once per family.
std::optional<FontFile> find_font_family(const char* family);

// Fonts fontconfig offers for characters no chain font has, best first.
std::vector<FontFile> fonts_covering(const std::vector<char32_t>& missing);

// A font file's bytes, read from disk at most once per process. Null when it
// cannot be read.
std::shared_ptr<const std::vector<unsigned char>> font_bytes(const std::string& path);
// How many font files have been read from disk so far.
int font_file_reads();
// Whether `p` points into bytes font_bytes handed out: the cache keeps them
// for the whole process, so whoever was lent them must never free them.
bool font_cache_holds(const void* p);
