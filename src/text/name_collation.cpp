#include "text/name_collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "text/utf8.h"

// ICU keys a name in about a microsecond: a second for a folder of a million
// names, several times the sort itself. So the elements of each character of
// the Basic Multilingual Plane are read from ICU once, on first use of its
// block of 256, and a name is keyed from that table. That gives ICU's own elements wherever
// characters do not act on their neighbours; a stretch of the name with one
// that does (combining marks, the letters of a contraction, characters beyond
// the plane) is read by ICU as a whole. Numbers are read here in both cases,
// so the two ways key them alike.

namespace {

// One collation element: its weights at the three levels, zero where it has none.
struct Element {
    std::uint32_t primary;
    std::uint16_t secondary;
    std::uint16_t tertiary;
};

enum class Kind : std::uint8_t {
    Context,  // may join with or reorder against its neighbours
    Plain,    // its own elements, whatever stands beside it
    Digit,    // part of a number
};
struct Entry {
    Kind kind = Kind::Context;
    std::uint8_t digit = 0;
    std::uint8_t key_length = 0;  // its primary weights' bytes
    std::uint8_t count = 0;       // its elements
    std::uint16_t key_first = 0;
    std::uint16_t first = 0;
};
struct Block {
    std::array<Entry, 256> entries;
    std::string keys;
    std::vector<Element> elements;
};

// The elements ICU gives for `text`. Its iterator hands out 32-bit halves:
// a long weight's second half is marked 0xC0 in its low byte, which a first
// half never is (the case bits there are never both set).
void icu_elements(const UCollator* collator, const std::u16string& text, std::vector<Element>& out) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements* it = ucol_openElements(collator, text.data(), static_cast<std::int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return;
    bool any = false;
    for (;;) {
        const std::int32_t order = ucol_next(it, &status);
        if (order == UCOL_NULLORDER || U_FAILURE(status)) break;
        const auto o = static_cast<std::uint32_t>(order);
        if ((o & 0xC0) == 0xC0 && any) {
            Element& e = out.back();
            e.primary |= o >> 16;
            e.secondary = static_cast<std::uint16_t>(e.secondary | ((o >> 8) & 0xFF));
            e.tertiary = static_cast<std::uint16_t>(e.tertiary | (o & 0x3F));
            continue;
        }
        // The third level without the case bits, as ICU compares it when case
        // is not a level of its own.
        out.push_back({o & 0xFFFF0000u, static_cast<std::uint16_t>(o & 0xFF00),
                       static_cast<std::uint16_t>((o & 0x3F) << 8)});
        any = true;
    }
    ucol_closeElements(it);
}

// The bytes of a primary weight up to its first zero byte, as ICU's keys
// write them: no weight is the start of a longer one.
void append_primary(std::string& out, std::uint32_t p) {
    char bytes[4];
    std::size_t n = 0;
    for (int shift = 24; shift >= 0 && (p >> shift & 0xFF); shift -= 8) bytes[n++] = static_cast<char>(p >> shift & 0xFF);
    out.append(bytes, n);
}

bool is_hangul_syllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool is_jamo(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}

int digit_of(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_charType(u) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(u) : -1;
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        out += static_cast<char16_t>(U16_LEAD(c));
        out += static_cast<char16_t>(U16_TRAIL(c));
    }
}

// A language that puts scripts in its own order (Chinese: Han first) has ICU
// move primary weights to other lead bytes as it keys, after the elements
// are made: the elements' lead bytes are mapped here as ICU maps them. A lead
// byte shared by scripts that move apart maps by ranges.
struct LeadMap {
    bool identity = true;
    std::array<std::uint8_t, 256> lead{};
    std::array<std::vector<std::pair<std::uint32_t, std::uint8_t>>, 256> ranges;  // (first primary, lead)

    std::uint32_t operator()(std::uint32_t p) const {
        if (identity || p == 0) return p;
        const std::size_t l = p >> 24;
        std::uint32_t to = lead[l];
        const auto& r = ranges[l];
        const auto after =
            std::upper_bound(r.begin(), r.end(), p, [](std::uint32_t v, const auto& e) { return v < e.first; });
        if (after != r.begin()) to = std::prev(after)->second;
        return to << 24 | (p & 0xFFFFFF);
    }
};

}  // namespace

struct NameCollation {
    UCollator* collator = nullptr;  // numeric ordering off: numbers are read here
    LeadMap reorder;
    std::vector<bool> joins;    // BMP characters that continue a contraction or follow a prefix
    bool hangul_joins = false;  // a contraction continues with a jamo, which a syllable holds
    Element zero{};             // of "0": each number has its weights, with its value after the primary
    // Published once built and read on every character, so no lock on the way.
    mutable std::array<std::atomic<const Block*>, 256> blocks{};
    mutable std::mutex building;

    NameCollation() = default;
    NameCollation(const NameCollation&) = delete;
    NameCollation& operator=(const NameCollation&) = delete;
    ~NameCollation() {
        for (auto& b : blocks) delete b.load();
        if (collator) ucol_close(collator);
    }

    // ICU's elements for `text`, primaries where ICU's keys put them.
    void elements(const std::u16string& text, std::vector<Element>& out) const {
        const std::size_t first = out.size();
        icu_elements(collator, text, out);
        for (std::size_t i = first; i < out.size(); ++i) out[i].primary = reorder(out[i].primary);
    }

    const Block& block(char32_t c) const {
        if (const Block* b = blocks[c >> 8].load(std::memory_order_acquire)) [[likely]]
            return *b;
        return build(c >> 8);
    }

    [[gnu::noinline]] const Block& build(std::size_t b) const {
        const std::lock_guard lock(building);
        if (const Block* done = blocks[b].load(std::memory_order_relaxed)) return *done;
        auto out = std::make_unique<Block>();
        std::u16string one;
        for (std::size_t i = 0; i < 256; ++i) {
            const auto c = static_cast<char32_t>(b << 8 | i);
            Entry& e = out->entries[i];
            if (c >= 0xD800 && c <= 0xDFFF) continue;  // never decoded: invalid bytes read as U+FFFD
            if (const int d = digit_of(c); d >= 0) {
                e.kind = Kind::Digit;
                e.digit = static_cast<std::uint8_t>(d);
                continue;
            }
            if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0 ||
                joins[c] || (hangul_joins && is_hangul_syllable(c)))
                continue;
            one.assign(1, static_cast<char16_t>(c));
            const std::size_t first = out->elements.size(), key_first = out->keys.size();
            elements(one, out->elements);
            for (std::size_t k = first; k < out->elements.size(); ++k) append_primary(out->keys, out->elements[k].primary);
            const std::size_t count = out->elements.size() - first, key_length = out->keys.size() - key_first;
            if (count > 0xFF || key_length > 0xFF || out->keys.size() > 0xFFFF || out->elements.size() > 0xFFFF) {
                out->elements.resize(first);
                out->keys.resize(key_first);
                continue;
            }
            e = {Kind::Plain, 0, static_cast<std::uint8_t>(key_length), static_cast<std::uint8_t>(count),
                 static_cast<std::uint16_t>(key_first), static_cast<std::uint16_t>(first)};
        }
        const Block* built = out.release();
        blocks[b].store(built, std::memory_order_release);
        return *built;
    }
};

namespace {

// Where ICU's keys put each lead byte: read from the first-level key of every
// character of the plane with one primary weight, which is that weight alone.
// About 50 ms, once, for the languages that reorder scripts.
void learn_reordering(NameCollation& c) {
    UErrorCode status = U_ZERO_ERROR;
    if (ucol_getReorderCodes(c.collator, nullptr, 0, &status) == 0) return;
    status = U_ZERO_ERROR;
    UCollator* primary = ucol_clone(c.collator, &status);
    if (U_FAILURE(status)) return;
    ucol_setStrength(primary, UCOL_PRIMARY);
    std::array<std::vector<std::pair<std::uint32_t, std::uint8_t>>, 256> seen;
    std::vector<Element> elements;
    std::u16string one(1, u'\0');
    std::uint8_t key[64];
    for (char32_t ch = 1; ch < 0x10000; ++ch) {
        if (ch >= 0xD800 && ch <= 0xDFFF) continue;
        one[0] = static_cast<char16_t>(ch);
        elements.clear();
        icu_elements(c.collator, one, elements);
        std::uint32_t p = 0;
        int primaries = 0;
        for (const Element& e : elements)
            if (e.primary) p = e.primary, ++primaries;
        if (primaries != 1 || ucol_getSortKey(primary, one.data(), 1, key, sizeof key) < 2) continue;
        seen[p >> 24].push_back({p, key[0]});
    }
    ucol_close(primary);
    c.reorder.identity = false;
    for (std::size_t l = 0; l < 256; ++l) {
        auto& s = seen[l];
        c.reorder.lead[l] = static_cast<std::uint8_t>(l);
        if (s.empty()) continue;
        std::sort(s.begin(), s.end());
        c.reorder.lead[l] = s.front().second;
        for (std::size_t i = 1; i < s.size(); ++i) {
            if (s[i].second == s[i - 1].second) continue;
            if (c.reorder.ranges[l].empty()) c.reorder.ranges[l].push_back(s.front());
            c.reorder.ranges[l].push_back(s[i]);
        }
    }
}

// Every character after the first of a contraction, or after a prefix,
// changes what the characters before it collate as.
void learn_contractions(NameCollation& c) {
    c.joins.assign(0x10000, false);
    UErrorCode status = U_ZERO_ERROR;
    USet* contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(c.collator, contractions, nullptr, true, &status);
    std::vector<UChar> text(64);
    for (std::int32_t i = 0, n = uset_getItemCount(contractions); i < n && U_SUCCESS(status); ++i) {
        UChar32 start, end;
        UErrorCode item = U_ZERO_ERROR;
        std::int32_t length =
            uset_getItem(contractions, i, &start, &end, text.data(), static_cast<std::int32_t>(text.size()), &item);
        if (item == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(static_cast<std::size_t>(length));
            item = U_ZERO_ERROR;
            length = uset_getItem(contractions, i, &start, &end, text.data(), length, &item);
        }
        if (U_FAILURE(item)) continue;
        std::int32_t pos = 0;
        for (bool first = true; pos < length; first = false) {
            UChar32 cp;
            U16_NEXT(text.data(), pos, length, cp);
            if (is_jamo(static_cast<char32_t>(cp))) c.hangul_joins = true;
            if (!first && cp < 0x10000) c.joins[static_cast<std::size_t>(cp)] = true;
        }
    }
    uset_close(contractions);
}

std::unique_ptr<NameCollation> make_collation(Language lang) {
    auto c = std::make_unique<NameCollation>();
    UErrorCode status = U_ZERO_ERROR;
    c->collator = ucol_open(language_locale(lang), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        c->collator = ucol_open("", &status);
    }
    learn_contractions(*c);
    learn_reordering(*c);
    std::vector<Element> zero;
    c->elements(u"0", zero);
    if (!zero.empty()) c->zero = zero.front();
    return c;
}

// Where a name's levels go: the primary bytes always, the weights of the
// second and third levels only when asked for.
struct Levels {
    std::string& primary;
    std::vector<std::uint16_t>* secondary = nullptr;
    std::vector<std::uint16_t>* tertiary = nullptr;

    void add_lower(const Element& e) {
        if (!secondary) return;
        if (e.secondary) secondary->push_back(e.secondary);
        if (e.tertiary) tertiary->push_back(e.tertiary);
    }
    void add(const Element& e) {
        append_primary(primary, e.primary);
        add_lower(e);
    }
    struct Mark {
        std::size_t primary, secondary, tertiary;
    };
    Mark mark() const { return {primary.size(), secondary ? secondary->size() : 0, tertiary ? tertiary->size() : 0}; }
    void back_to(const Mark& m) {
        primary.resize(m.primary);
        if (!secondary) return;
        secondary->resize(m.secondary);
        tertiary->resize(m.tertiary);
    }
};

// A number is the primary weight of "0", then how many digits it has
// without its leading zeros, then the digits two to a byte: a longer number
// sorts after a shorter one, numbers of one length by their digits.
void add_number(const NameCollation& c, Levels& out, const std::string& digits) {
    append_primary(out.primary, c.zero.primary);
    const std::size_t n = digits.size();
    if (n < 0xFF) {
        out.primary += static_cast<char>(n);
    } else {
        out.primary += '\xFF';
        const auto capped = static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
        for (int shift = 24; shift >= 0; shift -= 8) out.primary += static_cast<char>(capped >> shift & 0xFF);
    }
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) out.primary += static_cast<char>(digits[i] * 10 + digits[i + 1]);
    if (i < n) out.primary += digits[i];
    out.add_lower(c.zero);
}

inline Utf8Char next_char(std::string_view s, std::size_t pos) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) return {b, 1, true};
    return decode_utf8(s, pos);
}

int digit_value(const NameCollation& c, char32_t code) {
    if (code >= 0x10000) return digit_of(code);
    const Entry& e = c.block(code).entries[code & 0xFF];
    return e.kind == Kind::Digit ? e.digit : -1;
}

void read_name(const NameCollation& c, std::string_view name, Levels out) {
    std::string digits;
    std::u16string stretch;
    std::vector<Element> elements;
    std::size_t pos = 0;
    while (pos < name.size()) {
        Utf8Char ch = next_char(name, pos);
        if (digit_value(c, ch.code) >= 0) {
            digits.clear();
            for (int d; pos < name.size() && (d = digit_value(c, (ch = next_char(name, pos)).code)) >= 0; pos += ch.len)
                if (d != 0 || !digits.empty()) digits += static_cast<char>(d);
            add_number(c, out, digits);
            continue;
        }
        // The stretch up to the next digit, from the table while every
        // character in it is plain; else ICU reads the stretch.
        const std::size_t start = pos;
        const Levels::Mark mark = out.mark();
        bool plain = true;
        for (; pos < name.size(); pos += ch.len) {
            ch = next_char(name, pos);
            if (ch.code >= 0x10000) {
                if (digit_of(ch.code) >= 0) break;
                plain = false;
                continue;
            }
            const Block& b = c.block(ch.code);
            const Entry& e = b.entries[ch.code & 0xFF];
            if (e.kind == Kind::Digit) break;
            if (e.kind == Kind::Context) plain = false;
            if (!plain) continue;
            out.primary.append(b.keys, e.key_first, e.key_length);
            if (out.secondary)
                for (std::size_t i = e.first; i < e.first + e.count; ++i) out.add_lower(b.elements[i]);
        }
        if (plain) continue;
        out.back_to(mark);
        stretch.clear();
        for (std::size_t p = start; p < pos; p += ch.len) {
            ch = next_char(name, p);
            append_utf16(stretch, ch.code);
        }
        elements.clear();
        c.elements(stretch, elements);
        for (const Element& e : elements) out.add(e);
    }
}

}  // namespace

const NameCollation& name_collation(Language lang) {
    static std::array<std::once_flag, LANGUAGE_COUNT> made;
    static std::array<std::unique_ptr<NameCollation>, LANGUAGE_COUNT> collations;
    const auto i = static_cast<std::size_t>(lang);
    std::call_once(made[i], [&] { collations[i] = make_collation(lang); });
    return *collations[i];
}

void append_name_key(const NameCollation& collation, std::string& key, std::string_view name) {
    read_name(collation, name, Levels{key});
}

int compare_names(const NameCollation& collation, std::string_view a, std::string_view b) {
    if (a == b) return 0;
    std::string pa, pb;
    std::vector<std::uint16_t> sa, sb, ta, tb;
    read_name(collation, a, Levels{pa, &sa, &ta});
    read_name(collation, b, Levels{pb, &sb, &tb});
    if (const int c = pa.compare(pb)) return c < 0 ? -1 : 1;
    if (sa != sb) return sa < sb ? -1 : 1;
    if (ta != tb) return ta < tb ? -1 : 1;
    return a.compare(b) < 0 ? -1 : 1;
}
