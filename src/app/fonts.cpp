#include "app/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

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

std::optional<FontFile> find_family(const char* family) {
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
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    FT_Face face = nullptr;
};

std::vector<Face> open_faces(const std::vector<FontFile>& chain) {
    std::vector<Face> faces;
    for (const FontFile& f : chain) {
        Face face{font_bytes(f.path), nullptr};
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
void set_pixel_height(FT_Face face, int pixels) {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.height = pixels * 64;
    FT_Request_Size(face, &req);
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
}  // namespace

std::shared_ptr<const std::vector<unsigned char>> font_bytes(const std::string& path) {
    std::lock_guard lock(font_cache_mutex);
    if (auto it = font_cache.find(path); it != font_cache.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    ++disk_reads;
    auto bytes = std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
    if (in.bad() || bytes->empty()) return nullptr;
    font_cache.emplace(path, bytes);
    return bytes;
}

int font_file_reads() {
    std::lock_guard lock(font_cache_mutex);
    return disk_reads;
}

bool GlyphSet::add(char32_t c) {
    if (c >= 0x110000 || has(c)) return false;
    bits[c >> 6] |= std::uint64_t{1} << (c & 63);
    ++count;
    return true;
}

bool add_text_glyphs(GlyphSet& set, std::string_view text) {
    bool added = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (pos + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                pos += 8;
                continue;
            }
        }
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Char c = decode_utf8(text, pos);
        added |= set.add(c.code);
        pos += c.len;
    }
    return added;
}

GlyphSet program_glyphs() {
    GlyphSet set;
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x20, 0x7E}, {0xA0, 0xFF}, {0x100, 0x24F}, {0x370, 0x3FF}, {0x400, 0x52F}, {0xFFFD, 0xFFFD}};
    for (auto [lo, hi] : ranges)
        for (char32_t c = lo; c <= hi; ++c) set.add(c);
    for (const MessageEntry& e : message_table()) {
        add_text_glyphs(set, e.key);
        for (std::string_view t : e.text) add_text_glyphs(set, t);
    }
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) add_text_glyphs(set, language_name(static_cast<Language>(i)));
    // Symbols and texts drawn without the message table.
    add_text_glyphs(set, "⬆⬇✖✔⏷⏶⏵▼▶⏳🔍🔗🌙☀ℹ•…›×·📁 Pro tools · 重複檔／快照比較 Snapshot · Compare · Duplicates");
    return set;
}

void apply_fonts(FontState& state, Language lang) {
    state.language = lang;
    state.dirty = true;
}

void build_fonts(FontState& state, ImFontAtlas& atlas) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    // ImGui's own margins would waste room in an atlas of several thousand glyphs.
    atlas.TexGlyphPadding = 1;

    std::vector<FontFile> chain = font_chain(state.language);
    std::vector<Face> faces = open_faces(chain);

    // Characters no chain font has: ask fontconfig for more fonts.
    std::vector<char32_t> missing;
    for (std::size_t w = 0; w < state.glyphs.bits.size(); ++w) {
        for (std::uint64_t word = state.glyphs.bits[w]; word; word &= word - 1) {
            const char32_t c = static_cast<char32_t>(w * 64 + __builtin_ctzll(word));
            if (c < 0x80) continue;
            bool covered = false;
            for (const Face& f : faces)
                if (FT_Get_Char_Index(f.face, c)) {
                    covered = true;
                    break;
                }
            if (!covered) missing.push_back(c);
        }
    }
    if (!missing.empty()) {
        for (const FontFile& extra : fonts_covering(missing)) {
            bool known = false;
            for (const FontFile& f : chain) known |= f.path == extra.path && f.face == extra.face;
            if (!known) chain.push_back(extra);
        }
        close_faces(faces);
        faces = open_faces(chain);
    }

    // Ranges of the Basic Multilingual Plane characters ImGui rasterises
    // itself; the rest get stand-in slots.
    state.ranges.clear();
    std::vector<char32_t> astral;
    for (char32_t c = 1; c < 0x110000; ++c) {
        if (!state.glyphs.bits[c >> 6]) {
            c |= 63;
            continue;
        }
        if (!state.glyphs.has(c)) continue;
        if (needs_slot(c)) {
            astral.push_back(c);
            continue;
        }
        if (!state.ranges.empty() && static_cast<char32_t>(state.ranges.back()) + 1 == c) state.ranges.back() = static_cast<std::uint16_t>(c);
        else {
            state.ranges.push_back(static_cast<std::uint16_t>(c));
            state.ranges.push_back(static_cast<std::uint16_t>(c));
        }
    }
    state.ranges.push_back(0);

    auto& slot_map = slots();
    slot_map.clear();
    std::vector<StandIn> stand_ins;
    const float sizes[] = {UI_FONT_SIZE, ROW_FONT_SIZE, LABEL_FONT_SIZE, BIG_FONT_SIZE};
    ImFont* fonts[4] = {};
    for (int s = 0; s < 4; ++s) {
        const float pixels = std::round(sizes[s] * state.scale);
        bool first = true;
        for (const FontFile& f : chain) {
            auto bytes = font_bytes(f.path);
            if (!bytes) continue;
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = false;  // the process-wide cache keeps the bytes
            cfg.FontNo = f.face;
            cfg.MergeMode = !first;
            cfg.PixelSnapH = true;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s", f.path.c_str());
            ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes->data()),
                                                      static_cast<int>(bytes->size()), pixels, &cfg,
                                                      reinterpret_cast<const ImWchar*>(state.ranges.data()));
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
        set_pixel_height(faces[0].face, static_cast<int>(pixels));
        const int ascent = static_cast<int>(std::ceil(faces[0].face->size->metrics.ascender / 64.0));
        char16_t next_slot = static_cast<char16_t>(SLOT_FIRST);
        for (char32_t c : astral) {
            if (next_slot > SLOT_LAST) break;
            for (const Face& f : faces) {
                const FT_UInt index = FT_Get_Char_Index(f.face, c);
                if (!index) continue;
                set_pixel_height(f.face, static_cast<int>(pixels));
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
    state.fonts = {fonts[0], fonts[1], fonts[2], fonts[3]};
    state.dirty = false;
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
