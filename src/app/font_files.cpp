/*
 * Finds font files through fontconfig or fixed paths, orders them into a per-language chain, and
 * keeps their bytes in a process-wide cache. find_font_family memoizes match_family's lookups;
 * font_chain puts the Latin and symbol families first, then at most one face per CJK group in the
 * order font_group_order gives. fonts_covering picks further fonts for characters the chain lacks.
 * font_bytes reads each path once and keeps the bytes for the life of the process, recording their
 * address ranges so font_cache_holds can tell whether a pointer lies inside cached bytes.
 */
#include "app/font_files.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Asks for the regular, upright style; both substitute calls fill in the pattern's defaults before
// FcFontMatch picks the closest installed font.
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
    // A match may list several family names, so any exact, case-sensitive match counts.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(name), family) == 0) same_family = true;
    FcChar8* file = nullptr;
    int index = 0;
    if (same_family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // If the pattern has no FC_INDEX, `index` keeps its 0, the file's first face.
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

// Other has no family and tries its fixed files in order; table.at throws for a group not in the
// table.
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

std::mutex font_cache_mutex;
std::map<std::string, std::shared_ptr<const std::vector<unsigned char>>> font_cache;
int disk_reads = 0;

// The cache never drops an entry, so these only grow.
struct CachedRange {
    const unsigned char* begin;
    const unsigned char* end;
};
std::vector<CachedRange> cached_ranges;  // written under font_cache_mutex, before anyone sees the bytes

}  // namespace

// The installed fonts do not change while the program runs; each family is
// asked of fontconfig once, not at every atlas rebuild.
std::optional<FontFile> find_font_family(const char* family) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<FontFile>> found;
    std::lock_guard lock(mutex);
    auto it = found.find(family);
    // A failed lookup is stored as nullopt too, so a missing family is not searched again.
    if (it == found.end()) it = found.emplace(family, match_family(family)).first;
    return it->second;
}

// FcFontSort returns fonts best first; a font is taken only if it has some character still
// uncovered, and at most 8 are taken. Example: missing {a, b, c}; the first font has a and b, so
// it is taken and {c} is left; the second has only a and is skipped; the third has c, so it is
// taken and the loop stops.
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
            // The subtraction yields a new set, so the old `left` is destroyed before being
            // replaced.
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

// Every order ends with Other, so the fixed file paths are only the last resort.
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
    // The chain's first face becomes the atlas's base font and sets the line metrics; either
    // family is skipped if fontconfig has no exact match for it.
    for (const char* base : {"DejaVu Sans", "Symbola"})
        if (auto f = find_font_family(base)) chain.push_back(*f);
    for (FontGroup g : font_group_order(lang)) {
        const GroupSource& src = group_source(g);
        std::optional<FontFile> taken;
        if (src.family) taken = find_font_family(src.family);
        for (const char* file : src.files) {
            // A face found through fontconfig wins; the files are only tried when it is missing.
            if (taken) break;
            if (font_bytes(file)) taken = FontFile{file, 0};
        }
        // Reading the bytes here leaves out a matched but unreadable file and warms the cache.
        if (taken && font_bytes(taken->path)) chain.push_back(*taken);
    }
    return chain;
}

// The lock stays held through the read, so concurrent callers read a file only once. An empty or
// unreadable result is not cached and is read again on the next call.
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
            // A read interrupted by a signal is retried; end of file or any other error ends the
            // loop, and the buffer is cut to what arrived.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes->resize(got);
    }
    close(fd);
    // Counts every file that opened, including ones that produced no bytes.
    ++disk_reads;
    if (bytes->empty()) return nullptr;
    font_cache.emplace(path, bytes);
    // These pointers stay valid because the vector is never resized after this point and the cache
    // keeps it alive.
    cached_ranges.push_back({bytes->data(), bytes->data() + bytes->size()});
    return bytes;
}

int font_file_reads() {
    std::lock_guard lock(font_cache_mutex);
    return disk_reads;
}

bool font_cache_holds(const void* ptr) {
    const auto* p = static_cast<const unsigned char*>(ptr);
    // A pointer anywhere inside a cached buffer counts, not only its start.
    for (const CachedRange& r : cached_ranges)
        if (p >= r.begin && p < r.end) return true;
    return false;
}
