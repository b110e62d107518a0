#include "app/font_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/display_text.h"
#include "app/font_files.h"
#include "app/glyph_sets.h"
#include "text/display_name.h"

namespace {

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

struct StandIn {
    ImFont* font;
    char16_t slot;
    int width = 0, height = 0;
    std::vector<unsigned char> alpha;
    int rect = -1;
};

// ImGui copies a font it does not own, once per size: with a 20 MB CJK
// collection that is most of an atlas rebuild. So the atlas is told it owns
// the cached bytes, and its allocator declines to free them.
void* imgui_alloc(std::size_t size, void*) { return std::malloc(size); }

void imgui_free(void* ptr, void*) {
    if (font_cache_holds(ptr)) return;
    std::free(ptr);
}
}  // namespace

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

    // The faces other than the base and the CJK faces get the ranges without
    // what the CJK faces have of their blocks.
    GlyphRanges split = glyph_ranges(wanted, [&](char32_t c) {
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (merges[i].cjk && FT_Get_Char_Index(faces[i].face, c)) return true;
        return false;
    });
    state.ranges = std::move(split.all);
    state.ranges_without_cjk = std::move(split.without_cjk);
    const std::vector<char32_t>& astral = split.stand_ins;

    auto& slot_map = stand_in_slots();
    slot_map.clear();
    std::vector<StandIn> stand_ins;
    // The last one is the monospace face for paths, with the same fallbacks.
    const float sizes[] = {UI_FONT_SIZE, ROW_FONT_SIZE, LABEL_FONT_SIZE, BIG_FONT_SIZE, UI_FONT_SIZE};
    constexpr int MONO = 4;
    std::vector<FontFile> mono_chain = chain;
    if (auto mono = find_font_family("DejaVu Sans Mono")) mono_chain.insert(mono_chain.begin(), *mono);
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
        char16_t next_slot = static_cast<char16_t>(STAND_IN_FIRST);
        for (char32_t c : astral) {
            if (next_slot > STAND_IN_LAST) break;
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
    // A character missing from the atlas is drawn as □, not as the U+FFFD
    // that invalid bytes become: the reader can tell a name the font cannot
    // show from a name that is not text.
    for (ImFont* font : fonts) {
        const ImFontGlyph* missing = font->FindGlyphNoFallback(static_cast<ImWchar>(MISSING_GLYPH));
        if (!missing) continue;
        for (int c = 0; c < font->IndexLookup.Size; ++c)
            if (font->IndexLookup[c] == static_cast<ImWchar>(-1)) font->IndexAdvanceX[c] = missing->AdvanceX;
        font->FallbackChar = static_cast<ImWchar>(MISSING_GLYPH);
        font->FallbackGlyph = missing;
        font->FallbackAdvanceX = missing->AdvanceX;
    }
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

