#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "app/display_text.h"
#include "app/font_atlas.h"
#include "app/font_files.h"
#include "text/display_name.h"
#include "text/format.h"
#include "text/utf8.h"

namespace {

std::string utf8(char32_t c) {
    std::string s;
    append_utf8(s, c);
    return s;
}

// The glyph ImGui will draw for one character of displayed text.
const ImFontGlyph* drawn_glyph(ImFont* font, char32_t c) {
    const std::string shown = display_text(utf8(c));
    unsigned int code = 0;
    ImTextCharFromUtf8(&code, shown.c_str(), shown.c_str() + shown.size());
    return font->FindGlyphNoFallback(static_cast<ImWchar>(code));
}

std::vector<char32_t> codepoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_utf8(text, pos);
        if (c.code > 0x20 && c.code != 0x200B) out.push_back(c.code);
        pos += c.len;
    }
    return out;
}

TEST(Fonts, EveryTextAndSymbolHasARealGlyphInEverySize) {
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const Language lang = static_cast<Language>(l);
        std::string all = "⬆⬇✖✔⏷⏶⏵▼▶⏳🔍🔗🌙☀ℹ•…›×·";
        for (const MessageEntry& e : message_table()) all += e.text[l];
        for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) all += language_name(static_cast<Language>(i));
        // Counts as the language groups their digits, alone and in a counted text.
        all += format_count(1234567, lang);
        all += format_message("{0}", lang, {1234567});

        FontState state;
        apply_fonts(state, lang);
        ImFontAtlas atlas;
        build_fonts(state, atlas);
        for (ImFont* font : {state.fonts.ui, state.fonts.rows, state.fonts.labels, state.fonts.big}) {
            ASSERT_NE(font, nullptr);
            int missing = 0;
            for (char32_t c : codepoints(all)) {
                if (!drawn_glyph(font, c) && ++missing < 10)
                    ADD_FAILURE() << language_code(lang) << ": no glyph for U+" << std::hex << static_cast<unsigned>(c);
            }
            EXPECT_EQ(missing, 0);
        }
        EXPECT_FLOAT_EQ(state.fonts.labels->FontSize, LABEL_FONT_SIZE);
        EXPECT_FLOAT_EQ(state.fonts.big->FontSize, BIG_FONT_SIZE);
    }
}

TEST(Fonts, SizesFollowThePixelsPerPoint) {
    FontState state;
    state.scale = 2.0f;
    ImFontAtlas atlas;
    build_fonts(state, atlas);
    EXPECT_FLOAT_EQ(state.fonts.rows->FontSize, 26.0f);
    EXPECT_FLOAT_EQ(state.fonts.ui->FontSize, UI_FONT_SIZE * 2);
}

// The family names a font file's face declares, as fontconfig reads them.
std::vector<std::string> families(const FontFile& f) {
    std::vector<std::string> out;
    int count = 0;
    FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(f.path.c_str()), static_cast<unsigned>(f.face),
                                      nullptr, &count);
    if (!face) return out;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(face, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(name));
    FcPatternDestroy(face);
    return out;
}

// Whether a font file's face has a glyph for `c`, as fontconfig reads the
// file; each face is read once.
bool covers(const FontFile& f, char32_t c) {
    static std::map<std::pair<std::string, int>, FcCharSet*> read;
    auto it = read.find({f.path, f.face});
    if (it == read.end()) {
        int count = 0;
        FcCharSet* chars = nullptr;
        if (FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(f.path.c_str()),
                                              static_cast<unsigned>(f.face), nullptr, &count)) {
            FcCharSet* has = nullptr;
            if (FcPatternGetCharSet(face, FC_CHARSET, 0, &has) == FcResultMatch) chars = FcCharSetCopy(has);
            FcPatternDestroy(face);
        }
        it = read.emplace(std::pair{f.path, f.face}, chars).first;
    }
    return it->second && FcCharSetHasChar(it->second, c);
}

// Kana, the common ideographs and Hangul syllables.
bool cjk_script(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

// Whatever else a machine has installed, DejaVu Sans and Symbola come first,
// then the Noto Sans CJK face of each script in the language's fixed order,
// so shared Han characters take that language's forms: its own script's
// face first, then Traditional, Simplified, Japanese, Korean.
TEST(Fonts, ChainPutsTheLanguagesOwnCjkFaceFirst) {
    const std::string TC = "Noto Sans CJK TC", SC = "Noto Sans CJK SC", JP = "Noto Sans CJK JP",
                      KR = "Noto Sans CJK KR";
    const std::pair<Language, std::vector<std::string>> orders[] = {
        {Language::ZhTW, {TC, SC, JP, KR}}, {Language::ZhCN, {SC, TC, JP, KR}}, {Language::Ja, {JP, TC, SC, KR}},
        {Language::Ko, {KR, TC, SC, JP}},   {Language::En, {TC, SC, JP, KR}},   {Language::De, {TC, SC, JP, KR}},
        {Language::Fr, {TC, SC, JP, KR}},   {Language::Es, {TC, SC, JP, KR}},   {Language::Ru, {TC, SC, JP, KR}},
        {Language::Pt, {TC, SC, JP, KR}},
    };
    static_assert(std::size(orders) == LANGUAGE_COUNT);
    for (const auto& [lang, expected] : orders) {
        const std::vector<FontFile> chain = font_chain(lang);
        ASSERT_GE(chain.size(), 2u + expected.size()) << language_code(lang);
        std::vector<std::vector<std::string>> names;
        for (const FontFile& f : chain) {
            EXPECT_TRUE(font_bytes(f.path)) << f.path;
            names.push_back(families(f));
        }
        const auto has = [&](std::size_t i, const std::string& family) {
            return std::find(names[i].begin(), names[i].end(), family) != names[i].end();
        };
        EXPECT_TRUE(has(0, "DejaVu Sans")) << chain[0].path;
        EXPECT_TRUE(has(1, "Symbola")) << chain[1].path;

        // Where each script's face first appears.
        std::vector<std::pair<std::size_t, std::string>> first_at;
        for (const std::string& family : expected) {
            std::size_t i = 2;
            while (i < chain.size() && !has(i, family)) ++i;
            ASSERT_LT(i, chain.size()) << language_code(lang) << ": no " << family;
            first_at.emplace_back(i, family);
        }
        std::sort(first_at.begin(), first_at.end());
        std::vector<std::string> found;
        for (const auto& at : first_at) found.push_back(at.second);
        EXPECT_EQ(found, expected) << language_code(lang);
        EXPECT_EQ(first_at.front().first, 2u) << language_code(lang) << ": its own face right after the base fonts";
    }
}

// Every character of a language's messages has a glyph in some font of its
// chain, and its kana, ideographs and Hangul one in the face right after the
// base fonts, whose forms the language reads.
TEST(Fonts, EachLanguagesChainCoversItsMessages) {
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const Language lang = static_cast<Language>(l);
        const std::vector<FontFile> chain = font_chain(lang);
        ASSERT_GT(chain.size(), 2u) << language_code(lang);
        std::string texts;
        for (const MessageEntry& e : message_table()) texts += e.text[l];
        int missing = 0, cjk = 0;
        for (const char32_t c : codepoints(texts)) {
            const bool anywhere =
                std::any_of(chain.begin(), chain.end(), [&](const FontFile& f) { return covers(f, c); });
            if (!anywhere && ++missing < 10)
                ADD_FAILURE() << language_code(lang) << ": no font of the chain has U+" << std::hex
                              << static_cast<unsigned>(c);
            if (cjk_script(c)) {
                ++cjk;
                EXPECT_TRUE(covers(chain[2], c)) << language_code(lang) << ": " << utf8(c) << " not in " << chain[2].path;
            }
        }
        EXPECT_EQ(missing, 0) << language_code(lang);
        // The CJK languages' own texts are in their scripts.
        if (lang == Language::ZhTW || lang == Language::ZhCN || lang == Language::Ja || lang == Language::Ko) {
            EXPECT_GT(cjk, 0) << language_code(lang);
        }
    }
}

TEST(Fonts, EachFontFileIsReadOnce) {
    FontState state;
    ImFontAtlas first;
    build_fonts(state, first);
    const int reads = font_file_reads();
    EXPECT_GT(reads, 0);
    for (Language lang : {Language::Ja, Language::Ko, Language::ZhCN}) {
        apply_fonts(state, lang);
        ImFontAtlas again;
        build_fonts(state, again);
    }
    EXPECT_EQ(font_file_reads(), reads);
}

TEST(Fonts, NamesOfAnyScriptGetGlyphs) {
    FontState state;
    EXPECT_TRUE(state.names.add_text("ملف.txt Ελλάδα 한글파일 ไฟล์ 😀 \xF0\x9F\x8E\xB5"));
    EXPECT_FALSE(state.names.add_text("ملف"));  // nothing new
    ImFontAtlas atlas;
    build_fonts(state, atlas);
    for (char32_t c : {U'ل', U'λ', U'한', U'😀', U'🎵'})
        EXPECT_NE(drawn_glyph(state.fonts.rows, c), nullptr) << std::hex << static_cast<unsigned>(c);
}

// The atlas holds what a name is drawn as, not only what it is made of: the
// joined Arabic forms and ligatures, the Hebrew letters, the mirrored
// brackets, the pictures of control characters.
TEST(Fonts, WhatNamesAreDrawnAsHasGlyphs) {
    const std::string names[] = {"سلام.txt", "ملف لأ", "(שלום)", "a\n\t\x7F\xC2\x85"};
    FontState state;
    for (const std::string& name : names) state.names.add_text(name);
    ImFontAtlas atlas;
    build_fonts(state, atlas);
    for (const std::string& name : names)
        for (char32_t c : codepoints(display_name(name)))
            EXPECT_NE(drawn_glyph(state.fonts.rows, c), nullptr) << name << ": U+" << std::hex << static_cast<unsigned>(c);
}

// The rows of the line a glyph inks, top inclusive, foot exclusive, from the
// atlas's own pixels. A row counts when its strongest pixel has a quarter
// coverage: antialiasing's faint fringe is no ink.
struct InkRows {
    int top = 0, foot = 0;
};
InkRows ink_rows(ImFontAtlas& atlas, const ImFontGlyph& g) {
    unsigned char* alpha = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &w, &h);
    const int x0 = static_cast<int>(std::lround(g.U0 * w)), x1 = static_cast<int>(std::lround(g.U1 * w));
    const int y0 = static_cast<int>(std::lround(g.V0 * h)), y1 = static_cast<int>(std::lround(g.V1 * h));
    std::optional<InkRows> rows;
    for (int y = y0; y < y1; ++y) {
        unsigned char strongest = 0;
        for (int x = x0; x < x1; ++x) strongest = std::max(strongest, alpha[static_cast<std::size_t>(y) * w + x]);
        if (strongest < 64) continue;
        const int line_row = static_cast<int>(g.Y0) + (y - y0);
        if (!rows) rows = InkRows{line_row, line_row + 1};
        rows->foot = line_row + 1;
    }
    EXPECT_TRUE(rows) << "no ink";
    return rows.value_or(InkRows{});
}

// Ideographs, Hangul and kana are as tall as "Ag" from the top of the A to
// the foot of the g, within 15%, at every size the window draws, in every CJK
// language's font order and on HiDPI; and they stand on the Latin baseline:
// their foot is no higher than the A's and no lower than the g's. The kana
// come from the CJK face even where a symbol font before it has one (Symbola
// has の): full width, as wide as 國.
TEST(Fonts, CjkCharactersAreAsTallAsLatinOnOneBaseline) {
    for (Language lang : {Language::ZhTW, Language::ZhCN, Language::Ja, Language::Ko}) {
        for (float scale : {1.0f, 2.0f}) {
            FontState state;
            state.scale = scale;
            apply_fonts(state, lang);
            state.names.add_text("國한あの");
            ImFontAtlas atlas;
            build_fonts(state, atlas);
            for (ImFont* font : {state.fonts.rows, state.fonts.labels, state.fonts.ui, state.fonts.big}) {
                const std::string where =
                    std::string(language_code(lang)) + " at " + std::to_string(static_cast<int>(font->FontSize)) + " px";
                const ImFontGlyph* a = font->FindGlyphNoFallback('A');
                const ImFontGlyph* g = font->FindGlyphNoFallback('g');
                ASSERT_TRUE(a && g) << where;
                const InkRows upper = ink_rows(atlas, *a), lower = ink_rows(atlas, *g);
                const int latin = lower.foot - upper.top;
                for (char32_t c : {U'國', U'한', U'あ'}) {
                    const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                    ASSERT_TRUE(glyph) << where;
                    const InkRows ink = ink_rows(atlas, *glyph);
                    const double ratio = static_cast<double>(ink.foot - ink.top) / latin;
                    EXPECT_NEAR(ratio, 1.0, 0.15) << utf8(c) << " " << where << ": " << ink.foot - ink.top
                                                  << " rows against " << latin;
                    EXPECT_GE(ink.foot, upper.foot) << utf8(c) << " above the baseline, " << where;
                    EXPECT_LE(ink.foot, lower.foot) << utf8(c) << " below the g, " << where;
                    EXPECT_GE(ink.top, 0) << utf8(c) << " out of the line, " << where;
                }
                const ImFontGlyph* no = font->FindGlyphNoFallback(static_cast<ImWchar>(U'の'));
                ASSERT_TRUE(no) << where;
                EXPECT_EQ(no->AdvanceX, font->FindGlyphNoFallback(static_cast<ImWchar>(U'國'))->AdvanceX) << where;
            }
        }
    }
}

TEST(Fonts, DisplayTextRepairsAndSwapsInStandIns) {
    FontState state;
    ImFontAtlas atlas;
    build_fonts(state, atlas);
    EXPECT_EQ(display_text("plain ascii"), "plain ascii");
    EXPECT_EQ(display_text("Größe"), "Größe");
    EXPECT_EQ(display_text("a\xFF" "b\xE2\x82"), "a\uFFFDb\uFFFD");
    // 🔍 is one of the program's own symbols: a private-use stand-in.
    const std::string lens = display_text("🔍");
    ASSERT_EQ(lens.size(), 3u);
    const Utf8Char c = decode_utf8(lens, 0);
    EXPECT_GE(c.code, 0xE000u);
    EXPECT_LE(c.code, 0xF8FFu);
    // A character the atlas was not built for is drawn as □, never cut, and
    // never as the U+FFFD of bytes that are not UTF-8.
    EXPECT_EQ(display_text("x\xF0\x9F\xA6\x84y"), "x\u25A1y");
    // A real private-use character never aliases a stand-in.
    EXPECT_EQ(display_text(utf8(0xE000)), "\u25A1");
    // So too in the atlas's own range: ImGui's fallback is □ in every face.
    for (ImFont* font : {state.fonts.ui, state.fonts.rows, state.fonts.mono}) {
        const ImFontGlyph* box = font->FindGlyphNoFallback(0x25A1);
        ASSERT_TRUE(box);
        EXPECT_EQ(font->FindGlyph(0x0F00), box);  // Tibetan, in no name here
        EXPECT_NE(font->FindGlyph(0xFFFD), box);
        EXPECT_EQ(font->CalcTextSizeA(font->FontSize, 1e9f, 0, "\u0F00").x, box->AdvanceX);
    }
}

}  // namespace
