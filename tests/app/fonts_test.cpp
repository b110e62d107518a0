#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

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

    // Base fonts first (DejaVu Sans, Symbola), then one face per group.
    const auto en = font_chain(Language::En);
    const auto ja = font_chain(Language::Ja);
    ASSERT_EQ(en.size(), 7u);
    ASSERT_EQ(ja.size(), 7u);
    EXPECT_NE(en[0].path.find("DejaVuSans"), std::string::npos);
    EXPECT_NE(en[1].path.find("Symbola"), std::string::npos);
    // English: Traditional, Simplified, Japanese, ...; Japanese puts its face first.
    EXPECT_EQ(ja[2].path, en[4].path);
    EXPECT_EQ(ja[2].face, en[4].face);
    EXPECT_NE(ja[2].face, en[2].face);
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
