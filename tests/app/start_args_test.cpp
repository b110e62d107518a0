/*
 * Checks how parse_start_args turns a command line into a StartArgs request (open a window, show
 * help or show the version, with an optional compare file, open file or path) or into an error
 * text, and that usage_text lists every option in the language currently set. Both tests set the
 * language first and use LanguageGuard to put it back, so the expected English or German text is
 * what they get and later tests see the language they started with. The accepted and refused
 * command lines are tables, and each row is checked on its own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "text/messages.h"

namespace {

// The destructor restores the saved language even when an ASSERT leaves the test early.
struct LanguageGuard {
    Language saved = current_language();
    ~LanguageGuard() { set_current_language(saved); }
};

// Puts the program name in front as argv[0], so each table row lists only the real arguments; the
// vector lives until the call returns, so args.data() stays valid for the parser.
std::expected<StartArgs, std::string> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ombrel-disk");
    return parse_start_args(static_cast<int>(args.size()), args.data());
}

TEST(StartArgs, CommandLines) {
    LanguageGuard guard;
    set_current_language(Language::En);
    using Ask = StartArgs::Ask;
    const struct {
        std::vector<const char*> args;
        Ask ask;
        // Only compare can go with open or with path; open and path never come together in an
        // accepted row.
        std::optional<std::string> compare, open, path;
    } accepted[] = {
        {{}, Ask::Window, {}, {}, {}},
        {{"/data"}, Ask::Window, {}, {}, "/data"},
        {{"--compare", "s.json", "/data"}, Ask::Window, "s.json", {}, "/data"},
        {{"/data", "--compare", "s.json"}, Ask::Window, "s.json", {}, "/data"},
        {{"--open", "-"}, Ask::Window, {}, "-", {}},
        {{"--compare", "s.json", "--open", "scan.json.zst"}, Ask::Window, "s.json", "scan.json.zst", {}},
        {{"-"}, Ask::Window, {}, {}, "-"},                  // a name, not an option
        {{"--", "--odd-name"}, Ask::Window, {}, {}, "--odd-name"},
        {{"--help"}, Ask::Help, {}, {}, {}},
        {{"-h"}, Ask::Help, {}, {}, {}},
        {{"--help", "--bogus"}, Ask::Help, {}, {}, {}},  // help whatever follows
        {{"--version"}, Ask::Version, {}, {}, {}},
    };
    for (const auto& c : accepted) {
        const auto got = parse(c.args);
        // The first argument is enough to tell which row failed; an empty row prints nothing
        // before the error.
        ASSERT_TRUE(got) << (c.args.empty() ? "" : c.args[0]) << ": " << got.error();
        EXPECT_EQ(got->ask, c.ask) << c.args.size();
        EXPECT_EQ(got->compare, c.compare);
        EXPECT_EQ(got->open, c.open);
        EXPECT_EQ(got->path, c.path);
    }
    const struct {
        std::vector<const char*> args;
        std::string error;
    } refused[] = {
        {{"--bogus"}, "Unknown option: --bogus"},
        {{"-x", "/data"}, "Unknown option: -x"},
        {{"/data", "--verbose"}, "Unknown option: --verbose"},
        {{"--open"}, "--open needs a file after it"},
        {{"--compare"}, "--compare needs a file after it"},
        {{"--compare", ""}, "--compare needs a file after it"},
        {{"/a", "/b"}, "Unexpected argument: /b"},
        {{"--open", "f.json", "/data"}, "Unexpected argument: /data"},
        {{"/data", "--open", "f.json"}, "Unexpected argument: --open"},
        {{"--compare", "a", "--compare", "b"}, "Unexpected argument: --compare"},
        {{"--", "--help", "/b"}, "Unexpected argument: /b"},  // after --, a name like any other
    };
    for (const auto& c : refused) {
        const auto got = parse(c.args);
        ASSERT_FALSE(got) << c.error;
        // Every refusal is its own line followed by the same hint to run --help, so a row's error
        // text is compared without it.
        EXPECT_EQ(got.error(), c.error + "\nRun ombrel-disk --help to see the options.");
    }
}

// Every option on a line of its own, its words lined up after it, in the
// language shown.
TEST(StartArgs, UsageListsEveryOption) {
    LanguageGuard guard;
    set_current_language(Language::En);
    const std::string en = usage_text();
    // The usage line shows that --open FILE and PATH exclude each other, while --compare can go
    // with either.
    EXPECT_TRUE(en.starts_with("Usage: ombrel-disk [--compare SNAPSHOT] [--open FILE | PATH]\n\n")) << en;
    for (const char* line : {"  PATH                scan this folder or drive at once\n",
                             "  --open FILE         open a scan file (",
                             "  --compare SNAPSHOT  show what changed since a snapshot or a scan file\n",
                             "  --help              show this help\n", "  --version           show the version\n"})
        EXPECT_NE(en.find(line), std::string::npos) << line << "\n" << en;
    // The same options in German: the heading and the words after each option change, the option
    // names do not.
    set_current_language(Language::De);
    const std::string de = usage_text();
    EXPECT_TRUE(de.starts_with("Aufruf: ombrel-disk")) << de;
    EXPECT_NE(de.find("  --version           die Version zeigen\n"), std::string::npos) << de;
    // The text shown when there is no display names ombrel-scan.
    EXPECT_NE(no_display_text().find("ombrel-scan"), std::string::npos);
}

}  // namespace
