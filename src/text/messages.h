#pragma once

// The ten languages of the interface. Every user-visible text is looked up by
// its Traditional Chinese wording; "{}" placeholders are filled left to right.
// A text with a count in it is an ICU MessageFormat pattern instead, its
// arguments numbered from {0}: the count is written with the language's digit
// grouping, and a plural argument picks the form the language's rules ask
// for ("{0, plural, one {# file} other {# files}}"; Russian has one, few, many).

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class Language : std::uint8_t { ZhTW, ZhCN, En, Ja, Ko, De, Fr, Es, Ru, Pt };
inline constexpr std::size_t LANGUAGE_COUNT = 10;

std::string_view language_code(Language lang);  // the settings value, as "zh-TW"
std::string_view language_name(Language lang);  // its own name, as "繁體中文"
// Only the ten codes exactly (case matters).
std::optional<Language> language_from_code(std::string_view code);

// Written by the UI thread only; any thread may read it.
Language current_language();
void set_current_language(Language lang);

// One row: the text in every language, in Language order.
using MessageRow = std::array<std::string_view, LANGUAGE_COUNT>;
struct MessageEntry {
    std::string_view key;  // the Traditional Chinese wording the code looks up
    MessageRow text;       // as shown on this platform (its own words for the trash and file manager)
};
std::span<const MessageEntry> message_table();

// The row's text in the current language; the key itself when it is not in
// the table. The view stays valid as long as `key` does.
std::string_view tr(std::string_view key);
// tr, then each "{}" replaced by the next argument; missing arguments leave
// nothing, extra ones are dropped.
std::string trf(std::string_view key, std::initializer_list<std::string_view> args);

// An argument of a counted text: words as they are, or a whole number.
struct MessageArg {
    MessageArg(std::string_view words) : text(words) {}
    MessageArg(const std::string& words) : text(words) {}
    MessageArg(const char* words) : text(words) {}
    template <std::integral N>
    MessageArg(N n) : number(true), negative(n < 0),
        magnitude(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n)) {}

    std::string_view text;
    bool number = false;
    bool negative = false;
    std::uint64_t magnitude = 0;
};
// A counted text (its key has "{0"): the row's pattern in the current
// language with the arguments in. A key not in the table is formatted as
// it is.
std::string trn(std::string_view key, std::initializer_list<MessageArg> args);
// The same for a pattern and a language given; a pattern ICU cannot read
// comes back as it is.
std::string format_message(std::string_view pattern, Language lang, std::span<const MessageArg> args);
std::string format_message(std::string_view pattern, Language lang, std::initializer_list<MessageArg> args);
// The ICU locale each language's texts, numbers and names follow, as "zh_TW".
const char* language_locale(Language lang);

// From a Windows user-interface language identifier.
Language detect_language(std::uint16_t langid);
// The identifier a POSIX locale name ("zh_HK.UTF-8", "pt_BR", "C") stands for.
std::uint16_t langid_from_locale(std::string_view locale);
// From the first non-empty of LC_ALL, LC_MESSAGES and LANG.
Language detect_language_from_environment();
