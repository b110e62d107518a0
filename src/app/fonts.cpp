#include "app/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "app/analysis_texts.h"
#include "text/display_name.h"
#include "text/utf8.h"

namespace {

constexpr char32_t SLOT_FIRST = 0xE000;
constexpr char32_t SLOT_LAST = 0xF8FF;

bool needs_slot(char32_t c) { return c > 0xFFFF || (c >= SLOT_FIRST && c <= SLOT_LAST); }

// Stand-ins of the last built atlas. UI thread only.
std::unordered_map<char32_t, char16_t>& slots() {
    static std::unordered_map<char32_t, char16_t> map;
    return map;
}

std::optional<FontFile> match_family(const char* family) {
    static std::once_flag init;
    std::call_once(init, [] { FcInit(); });
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    // fontconfig always answers with some font; only the family asked for will do.
    std::optional<FontFile> found;
    FcChar8* name = nullptr;
    bool same_family = false;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(name), family) == 0) same_family = true;
    FcChar8* file = nullptr;
    int index = 0;
    if (same_family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = FontFile{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return found;
}

// The installed fonts do not change while the program runs; each family is
// asked of fontconfig once, not at every atlas rebuild.
std::optional<FontFile> find_family(const char* family) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<FontFile>> found;
    std::lock_guard lock(mutex);
    auto it = found.find(family);
    if (it == found.end()) it = found.emplace(family, match_family(family)).first;
    return it->second;
}

struct GroupSource {
    const char* family;            // found through fontconfig
    std::vector<const char*> files;  // tried in order after it, face 0
};

const GroupSource& group_source(FontGroup g) {
    static const std::map<FontGroup, GroupSource> table = {
        {FontGroup::Simplified, {"Noto Sans CJK SC", {}}},
        {FontGroup::Traditional, {"Noto Sans CJK TC", {}}},
        {FontGroup::Japanese, {"Noto Sans CJK JP", {}}},
        {FontGroup::Korean, {"Noto Sans CJK KR", {}}},
        {FontGroup::Other,
         {nullptr,
          {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"}}},
    };
    return table.at(g);
}

FT_Library freetype() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// One face of a chain font, for the glyphs ImGui cannot reach by itself.
struct Face {
    FontFile file;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    FT_Face face = nullptr;
};

std::vector<Face> open_faces(const std::vector<FontFile>& chain) {
    std::vector<Face> faces;
    for (const FontFile& f : chain) {
        Face face{f, font_bytes(f.path), nullptr};
        if (!face.bytes || !freetype()) continue;
        if (FT_New_Memory_Face(freetype(), face.bytes->data(), static_cast<FT_Long>(face.bytes->size()), f.face,
                               &face.face) != 0)
            continue;
        faces.push_back(std::move(face));
    }
    return faces;
}

void close_faces(std::vector<Face>& faces) {
    for (Face& f : faces) FT_Done_Face(f.face);
    faces.clear();
}

// Sizes the face as ImGui's FreeType builder does, so stand-in glyphs sit on
// the same baseline as the rest of the line.
void set_pixel_height(FT_Face face, float pixels) {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.height = static_cast<FT_Long>(pixels * 64);
    FT_Request_Size(face, &req);
}

// The height of the ink from the top of `top_char` to the foot of
// `bottom_char`, as a share of the size ImGui asks a face for (FreeType's real
// dimension, ascender to descender). Read from the outlines in font units, so
// it holds at every size. None when the face lacks either character.
std::optional<double> ink_share(FT_Face face, char32_t top_char, char32_t bottom_char) {
    const FT_UInt top = FT_Get_Char_Index(face, top_char), bottom = FT_Get_Char_Index(face, bottom_char);
    const FT_Long dim = face->ascender - face->descender;
    if (!top || !bottom || dim <= 0) return std::nullopt;
    if (FT_Load_Glyph(face, top, FT_LOAD_NO_SCALE) != 0) return std::nullopt;
    const FT_Pos y_max = face->glyph->metrics.horiBearingY;
    if (FT_Load_Glyph(face, bottom, FT_LOAD_NO_SCALE) != 0) return std::nullopt;
    const FT_Pos y_min = face->glyph->metrics.horiBearingY - face->glyph->metrics.height;
    return static_cast<double>(y_max - y_min) / static_cast<double>(dim);
}

// How one face of the chain goes into the atlas: its size as a multiple of
// the base size, and the FreeType builder's flags.
struct Merge {
    bool cjk = false;
    float scale = 1.0f;
    // Hinting costs a third of a rebuild, which happens when a scan brings
    // new characters; antialiased unhinted Latin reads as well at these sizes.
    unsigned flags = ImGuiFreeTypeBuilderFlags_NoHinting;
};

// CJK fonts keep a tall ascender and descender around their ideographs (Noto
// Sans CJK spans 1.45 em, DejaVu Sans 1.16), so at the base font's pixel size
// their characters come out a quarter smaller than the Latin beside them,
// 8 pixels against 11 at 13 px. A face with ideographs, Hangul or kana is
// merged at the size that makes its reference character as tall as "Ag",
// from the top of the A to the foot of the g; ImGui places every merged glyph
// on the base font's baseline, so both sit on one line.
// Unhinted, the dense horizontal strokes of these scripts straddle two pixel
// rows at half strength and the characters blur; light hinting snaps them to
// rows (vertically only, so advances stay as designed), for about a sixth
// more of a rebuild full of CJK names.
Merge merge_for(FT_Face base, FT_Face face) {
    const std::optional<double> latin = ink_share(base, U'A', U'g');
    if (!latin) return {};
    for (char32_t c : {U'國', U'한', U'あ'})
        if (const std::optional<double> own = ink_share(face, c, c))
            return {true, std::clamp(static_cast<float>(*latin / *own), 0.5f, 2.0f),
                    ImGuiFreeTypeBuilderFlags_LightHinting};
    return {};
}

// The blocks whose characters a CJK face draws when it has them, even where a
// face before it in the chain has a few (Symbola has の, the commonest kana,
// which would come out a size smaller than the kana around it): Hangul Jamo,
// radicals to Yi, Hangul syllables, compatibility ideographs, vertical and
// small forms, half- and full-width forms.
bool cjk_block(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE1F) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

struct StandIn {
    ImFont* font;
    char16_t slot;
    int width = 0, height = 0;
    std::vector<unsigned char> alpha;
    int rect = -1;
};

// Fonts fontconfig offers for characters no chain font has, best first.
std::vector<FontFile> fonts_covering(const std::vector<char32_t>& missing) {
    std::vector<FontFile> out;
    if (missing.empty()) return out;
    FcCharSet* wanted = FcCharSetCreate();
    for (char32_t c : missing) FcCharSetAddChar(wanted, c);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (set) {
        FcCharSet* left = FcCharSetCopy(wanted);
        for (int i = 0; i < set->nfont && out.size() < 8 && FcCharSetCount(left) > 0; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch) continue;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            FcCharSet* overlap = FcCharSetIntersect(left, has);
            const bool useful = FcCharSetCount(overlap) > 0;
            FcCharSetDestroy(overlap);
            if (!useful) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            out.push_back({reinterpret_cast<const char*>(file), index});
            FcCharSet* rest = FcCharSetSubtract(left, has);
            FcCharSetDestroy(left);
            left = rest;
        }
        FcCharSetDestroy(left);
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(wanted);
    return out;
}

}  // namespace

std::vector<FontGroup> font_group_order(Language lang) {
    using G = FontGroup;
    switch (lang) {
        case Language::ZhCN: return {G::Simplified, G::Traditional, G::Japanese, G::Korean, G::Other};
        case Language::Ja: return {G::Japanese, G::Traditional, G::Simplified, G::Korean, G::Other};
        case Language::Ko: return {G::Korean, G::Traditional, G::Simplified, G::Japanese, G::Other};
        default: return {G::Traditional, G::Simplified, G::Japanese, G::Korean, G::Other};
    }
}

std::vector<FontFile> font_chain(Language lang) {
    std::vector<FontFile> chain;
    for (const char* base : {"DejaVu Sans", "Symbola"})
        if (auto f = find_family(base)) chain.push_back(*f);
    for (FontGroup g : font_group_order(lang)) {
        const GroupSource& src = group_source(g);
        std::optional<FontFile> taken;
        if (src.family) taken = find_family(src.family);
        for (const char* file : src.files) {
            if (taken) break;
            if (font_bytes(file)) taken = FontFile{file, 0};
        }
        if (taken && font_bytes(taken->path)) chain.push_back(*taken);
    }
    return chain;
}

namespace {
std::mutex font_cache_mutex;
std::map<std::string, std::shared_ptr<const std::vector<unsigned char>>> font_cache;
int disk_reads = 0;

// ImGui copies a font it does not own, once per size: with a 20 MB CJK
// collection that is most of an atlas rebuild. So the atlas is told it owns
// the cached bytes, and its allocator declines to free them. The cache never
// drops an entry, so the ranges below only grow.
struct CachedRange {
    const unsigned char* begin;
    const unsigned char* end;
};
std::vector<CachedRange> cached_ranges;  // written under font_cache_mutex, before any atlas sees the bytes

void* imgui_alloc(std::size_t size, void*) { return std::malloc(size); }

void imgui_free(void* ptr, void*) {
    const auto* p = static_cast<const unsigned char*>(ptr);
    for (const CachedRange& r : cached_ranges)
        if (p >= r.begin && p < r.end) return;
    std::free(ptr);
}
}  // namespace

std::shared_ptr<const std::vector<unsigned char>> font_bytes(const std::string& path) {
    std::lock_guard lock(font_cache_mutex);
    if (auto it = font_cache.find(path); it != font_cache.end()) return it->second;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    auto bytes = std::make_shared<std::vector<unsigned char>>();
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes->resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes->resize(got);
    }
    close(fd);
    ++disk_reads;
    if (bytes->empty()) return nullptr;
    font_cache.emplace(path, bytes);
    cached_ranges.push_back({bytes->data(), bytes->data() + bytes->size()});
    return bytes;
}

int font_file_reads() {
    std::lock_guard lock(font_cache_mutex);
    return disk_reads;
}

CodepointSet program_glyphs(Language lang) {
    CodepointSet set;
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x20, 0x7E}, {0xA0, 0xFF}, {0x100, 0x24F}, {0x370, 0x3FF}, {0x400, 0x52F}, {0xFFFD, 0xFFFD}};
    for (auto [lo, hi] : ranges)
        for (char32_t c = lo; c <= hi; ++c) set.add(c);
    for (const MessageEntry& e : message_table()) set.add_text(e.text[static_cast<std::size_t>(lang)]);
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) set.add_text(language_name(static_cast<Language>(i)));
    // Symbols and texts drawn without the message table; U+200B keeps "##" in
    // a path from cutting a widget's label.
    set.add_text("⬆⬇✖✔⏷⏶⏵▼▶◀⚠⏳🔍🔗🌙☀ℹ•…›×·📁−→\u200B Pro tools · 重複檔／快照比較 Snapshot · Compare · Duplicates");
    // The analysis window is in Traditional Chinese for either Chinese.
    for (const BilingualText& t : ANALYSIS_TEXTS) set.add_text(t.zh);
    return set;
}

void apply_fonts(FontState& state, Language lang) {
    state.language = lang;
    state.dirty = true;
}

void build_fonts(FontState& state, ImFontAtlas& atlas) {
    // Same malloc/free as ImGui's default, so switching at any time is safe.
    static std::once_flag allocator;
    std::call_once(allocator, [] { ImGui::SetAllocatorFunctions(imgui_alloc, imgui_free); });
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // Each face gets its own hinting (merge_for).
    atlas.FontBuilderFlags = 0;
    // ImGui's own margins would waste room in an atlas of several thousand glyphs.
    atlas.TexGlyphPadding = 1;

    CodepointSet wanted = program_glyphs(state.language);
    wanted.merge(state.names);
    add_display_forms(wanted);
    std::vector<FontFile> chain = font_chain(state.language);
    std::vector<Face> faces = open_faces(chain);

    // Characters no chain font has: ask fontconfig for more fonts, once per
    // character per process (the search walks every installed font).
    static CodepointSet searched;
    static std::vector<FontFile> extras;
    std::vector<char32_t> fresh;
    for (std::size_t w = 0; w < wanted.bits.size(); ++w) {
        for (std::uint64_t word = wanted.bits[w]; word; word &= word - 1) {
            const char32_t c = static_cast<char32_t>(w * 64 + __builtin_ctzll(word));
            if (c < 0x80 || searched.has(c)) continue;
            bool covered = false;
            for (const Face& f : faces)
                if (FT_Get_Char_Index(f.face, c)) {
                    covered = true;
                    break;
                }
            if (!covered && searched.add(c)) fresh.push_back(c);
        }
    }
    auto same = [](const FontFile& a, const FontFile& b) { return a.path == b.path && a.face == b.face; };
    for (const FontFile& extra : fonts_covering(fresh))
        if (std::none_of(extras.begin(), extras.end(), [&](const FontFile& f) { return same(f, extra); }))
            extras.push_back(extra);
    bool grown = false;
    for (const FontFile& extra : extras) {
        if (std::none_of(chain.begin(), chain.end(), [&](const FontFile& f) { return same(f, extra); })) {
            chain.push_back(extra);
            grown = true;
        }
    }
    if (grown) {
        close_faces(faces);
        faces = open_faces(chain);
    }
    // Only fonts that give some wanted character its glyph go into the atlas
    // (the first stays: it sets the line metrics). Every source costs a parse
    // per size, and the later CJK faces rarely add anything.
    {
        std::vector<bool> used(faces.size(), false);
        if (!used.empty()) used[0] = true;
        for (std::size_t w = 0; w < wanted.bits.size(); ++w) {
            for (std::uint64_t word = wanted.bits[w]; word; word &= word - 1) {
                const char32_t c = static_cast<char32_t>(w * 64 + __builtin_ctzll(word));
                for (std::size_t i = 0; i < faces.size(); ++i)
                    if (FT_Get_Char_Index(faces[i].face, c)) {
                        used[i] = true;
                        break;
                    }
            }
        }
        std::vector<FontFile> kept;
        std::vector<Face> kept_faces;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (used[i]) {
                kept.push_back(faces[i].file);
                kept_faces.push_back(faces[i]);
            } else {
                FT_Done_Face(faces[i].face);
            }
        }
        chain = std::move(kept);
        faces = std::move(kept_faces);
    }

    std::vector<Merge> merges(faces.size());
    for (std::size_t i = 1; i < faces.size(); ++i) merges[i] = merge_for(faces[0].face, faces[i].face);

    // Ranges of the Basic Multilingual Plane characters ImGui rasterises
    // itself; the rest get stand-in slots. The faces other than the base and
    // the CJK faces get them without what the CJK faces have of their blocks.
    state.ranges.clear();
    state.ranges_without_cjk.clear();
    const auto append = [](std::vector<std::uint16_t>& ranges, char32_t c) {
        if (!ranges.empty() && static_cast<char32_t>(ranges.back()) + 1 == c) {
            ranges.back() = static_cast<std::uint16_t>(c);
        } else {
            ranges.push_back(static_cast<std::uint16_t>(c));
            ranges.push_back(static_cast<std::uint16_t>(c));
        }
    };
    std::vector<char32_t> astral;
    for (char32_t c = 1; c < 0x110000; ++c) {
        if (!wanted.bits[c >> 6]) {
            c |= 63;
            continue;
        }
        if (!wanted.has(c)) continue;
        if (needs_slot(c)) {
            astral.push_back(c);
            continue;
        }
        append(state.ranges, c);
        bool for_cjk = false;
        for (std::size_t i = 0; i < faces.size() && !for_cjk && cjk_block(c); ++i)
            for_cjk = merges[i].cjk && FT_Get_Char_Index(faces[i].face, c);
        if (!for_cjk) append(state.ranges_without_cjk, c);
    }
    state.ranges.push_back(0);
    state.ranges_without_cjk.push_back(0);

    auto& slot_map = slots();
    slot_map.clear();
    std::vector<StandIn> stand_ins;
    // The last one is the monospace face for paths, with the same fallbacks.
    const float sizes[] = {UI_FONT_SIZE, ROW_FONT_SIZE, LABEL_FONT_SIZE, BIG_FONT_SIZE, UI_FONT_SIZE};
    constexpr int MONO = 4;
    std::vector<FontFile> mono_chain = chain;
    if (auto mono = find_family("DejaVu Sans Mono")) mono_chain.insert(mono_chain.begin(), *mono);
    ImFont* fonts[5] = {};
    for (int s = 0; s < 5; ++s) {
        const float pixels = std::round(sizes[s] * state.scale);
        bool first = true;
        const std::vector<FontFile>& sources = s == MONO ? mono_chain : chain;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const FontFile& f = sources[i];
            auto bytes = font_bytes(f.path);
            if (!bytes) continue;
            // The monospace face goes before the chain's faces, as a base font.
            const bool mono_first = s == MONO && mono_chain.size() > chain.size();
            const Merge merge = mono_first ? (i == 0 ? Merge{} : merges[i - 1]) : merges[i];
            const bool leaves_cjk = !first && !merge.cjk;
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = true;  // no copy; imgui_free leaves cached bytes alone
            cfg.FontNo = f.face;
            cfg.MergeMode = !first;
            cfg.PixelSnapH = true;
            cfg.FontBuilderFlags = merge.flags;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s", f.path.c_str());
            ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes->data()),
                                                      static_cast<int>(bytes->size()), pixels * merge.scale, &cfg,
                                                      reinterpret_cast<const ImWchar*>(
                                                          (leaves_cjk ? state.ranges_without_cjk : state.ranges).data()));
            if (first) fonts[s] = font;
            first = false;
        }
        if (!fonts[s]) {
            ImFontConfig cfg;
            cfg.SizePixels = pixels;
            fonts[s] = atlas.AddFontDefault(&cfg);
        }

        // Stand-ins: rasterised here at the same size, with the first face that
        // has the character, on the base face's baseline.
        if (faces.empty()) continue;
        set_pixel_height(faces[0].face, pixels);
        const int ascent = static_cast<int>(std::ceil(faces[0].face->size->metrics.ascender / 64.0));
        char16_t next_slot = static_cast<char16_t>(SLOT_FIRST);
        for (char32_t c : astral) {
            if (next_slot > SLOT_LAST) break;
            for (std::size_t i = 0; i < faces.size(); ++i) {
                const Face& f = faces[i];
                const FT_UInt index = FT_Get_Char_Index(f.face, c);
                if (!index) continue;
                set_pixel_height(f.face, pixels * merges[i].scale);
                if (FT_Load_Glyph(f.face, index, FT_LOAD_DEFAULT) != 0) continue;
                if (FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
                const FT_Bitmap& bm = f.face->glyph->bitmap;
                if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
                StandIn g{fonts[s], static_cast<char16_t>(slot_map.emplace(c, next_slot).first->second),
                          static_cast<int>(bm.width), static_cast<int>(bm.rows), {}, -1};
                if (g.slot == next_slot) ++next_slot;
                g.alpha.resize(static_cast<std::size_t>(g.width) * g.height);
                for (int y = 0; y < g.height; ++y)
                    std::memcpy(g.alpha.data() + static_cast<std::size_t>(y) * g.width, bm.buffer + y * bm.pitch,
                                static_cast<std::size_t>(g.width));
                const float advance = static_cast<float>(f.face->glyph->advance.x) / 64.0f;
                g.rect = atlas.AddCustomRectFontGlyph(
                    g.font, static_cast<ImWchar>(g.slot), std::max(g.width, 1), std::max(g.height, 1), advance,
                    ImVec2(static_cast<float>(f.face->glyph->bitmap_left),
                           static_cast<float>(ascent - f.face->glyph->bitmap_top)));
                stand_ins.push_back(std::move(g));
                break;
            }
        }
    }
    atlas.Build();
    for (const StandIn& g : stand_ins) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(g.rect);
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                const unsigned char a = g.alpha[static_cast<std::size_t>(y) * g.width + x];
                const std::size_t at = static_cast<std::size_t>(r->Y + y) * atlas.TexWidth + r->X + x;
                if (atlas.TexPixelsAlpha8) atlas.TexPixelsAlpha8[at] = a;
                else if (atlas.TexPixelsRGBA32) atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
            }
        }
    }
    close_faces(faces);
    state.fonts = {fonts[0], fonts[1], fonts[2], fonts[3], fonts[MONO]};
    state.dirty = false;
}

void keep_atlas_memory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

std::string display_text(std::string_view text) {
    std::size_t pos = 0;
    // Most text is ASCII or plain BMP text that is valid: hand it over as it is.
    bool plain = true;
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Char c = decode_utf8(text, pos);
        if (!c.valid || needs_slot(c.code)) {
            plain = false;
            break;
        }
        pos += c.len;
    }
    if (plain) return std::string(text);
    std::string out(text.substr(0, pos));
    const auto& slot_map = slots();
    while (pos < text.size()) {
        const Utf8Char c = decode_utf8(text, pos);
        pos += c.len;
        if (!c.valid) {
            append_utf8(out, 0xFFFD);
        } else if (needs_slot(c.code)) {
            auto it = slot_map.find(c.code);
            append_utf8(out, it != slot_map.end() ? it->second : 0xFFFD);
        } else {
            out.append(text.substr(pos - c.len, c.len));
        }
    }
    return out;
}
