#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>

#include "app/analysis_texts.h"
#include "app/fonts.h"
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
        std::string all = "⬆⬇✖✔⏷⏶⏵▼▶⏳🔍🔗🌙☀ℹ•…›×·Pro tools · 重複檔／快照比較";
        for (const MessageEntry& e : message_table()) all += e.text[l];
        for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) all += language_name(static_cast<Language>(i));
        for (const BilingualText& t : ANALYSIS_TEXTS) all += t.zh;  // whatever the language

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

TEST(Fonts, CjkGroupsFollowTheLanguage) {
    using G = FontGroup;
    EXPECT_EQ(font_group_order(Language::Ja), (std::vector<G>{G::Japanese, G::Traditional, G::Simplified, G::Korean, G::Other}));
    EXPECT_EQ(font_group_order(Language::ZhCN), (std::vector<G>{G::Simplified, G::Traditional, G::Japanese, G::Korean, G::Other}));
    EXPECT_EQ(font_group_order(Language::Ko), (std::vector<G>{G::Korean, G::Traditional, G::Simplified, G::Japanese, G::Other}));
    for (Language l : {Language::ZhTW, Language::En, Language::De, Language::Ru})
        EXPECT_EQ(font_group_order(l), (std::vector<G>{G::Traditional, G::Simplified, G::Japanese, G::Korean, G::Other}));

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

// Whatever else a machine has installed, DejaVu Sans and Symbola come first,
// then the Noto Sans CJK face of each script in the language's group order,
// so shared Han characters take that language's forms.
TEST(Fonts, ChainPutsTheLanguagesOwnCjkFaceFirst) {
    const std::pair<FontGroup, std::string> cjk[] = {{FontGroup::Simplified, "Noto Sans CJK SC"},
                                                     {FontGroup::Traditional, "Noto Sans CJK TC"},
                                                     {FontGroup::Japanese, "Noto Sans CJK JP"},
                                                     {FontGroup::Korean, "Noto Sans CJK KR"}};
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const Language lang = static_cast<Language>(l);
        const std::vector<FontFile> chain = font_chain(lang);
        ASSERT_GE(chain.size(), 2u + std::size(cjk)) << language_code(lang);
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

        // Where each script's face first appears, in the language's order.
        std::vector<FontGroup> expected, found;
        for (FontGroup g : font_group_order(lang))
            if (g != FontGroup::Other) expected.push_back(g);
        std::vector<std::pair<std::size_t, FontGroup>> first_at;
        for (const auto& [group, family] : cjk) {
            std::size_t i = 2;
            while (i < chain.size() && !has(i, family)) ++i;
            ASSERT_LT(i, chain.size()) << language_code(lang) << ": no " << family;
            first_at.emplace_back(i, group);
        }
        std::sort(first_at.begin(), first_at.end());
        for (const auto& at : first_at) found.push_back(at.second);
        EXPECT_EQ(found, expected) << language_code(lang);
        EXPECT_EQ(first_at.front().first, 2u) << language_code(lang) << ": its own face right after the base fonts";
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
    // A character the atlas was not built for is drawn as U+FFFD, never cut.
    EXPECT_EQ(display_text("x\xF0\x9F\xA6\x84y"), "x\uFFFDy");
    // A real private-use character never aliases a stand-in.
    EXPECT_EQ(display_text(utf8(0xE000)), "\uFFFD");
}

}  // namespace
