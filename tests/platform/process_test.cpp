/*
 * Tests the platform's process helpers: building a Windows command line, splitting a search-path
 * value, and finding a program in a list of folders. Each built command line is parsed again by
 * `read_back`, so every case checks both the exact text and that the receiving side gets back the
 * same arguments. The lookup tests make real executable files in temporary folders, and the
 * `resolve_program` test also changes `PATH` and the working folder.
 */
#include "platform/process/process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/fs.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::platform::process {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace stdfs = std::filesystem;

// How the receiving side splits a command line back into its arguments (the rules the C runtime
// and CommandLineToArgvW share): the program name runs to its closing quote; after it, 2n
// backslashes before a quote give n backslashes and the quote toggles quoting, 2n+1 give n and a
// literal quote, and backslashes before anything else are literal.
std::vector<std::string> read_back(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    std::string program;
    // A quoted program name runs to the next quote, with no backslash escapes; `i` then steps past
    // that closing quote.
    if (line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i)
            program += line[i];
        ++i;
    } else {
        for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i)
            program += line[i];
    }
    out.push_back(program);
    while (true) {
        // Spaces and tabs between arguments are skipped, so runs of several give no empty
        // arguments; only a `""` pair produces an empty one.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size()) break;
        std::string argument;
        bool quoted = false;
        // Whitespace ends an argument only outside quotes: in `"echo hi"` the space is kept
        // because `quoted` is set by the first quote.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            // Worked case `a\\\\\"b`: five backslashes before the quote give 5 / 2 = 2 literal
            // backslashes, and the odd remainder makes the quote literal, giving `a\\"b`.
            if (i < line.size() && line[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, '\\');
                // Unquoted whitespace is not consumed here; the enclosing loop's test then ends
                // the argument.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    argument += line[i++];
                }
            }
        }
        // The argument is pushed even when empty, which is how `""` reads back as one empty
        // argument.
        out.push_back(argument);
    }
    return out;
}

// Each case checks the exact quoting and the round trip. A space or tab, or an empty argument,
// forces quotes. Backslashes are doubled only before a quote, including the closing one: `C:\dir\`
// stays bare, but `C:\Program Files\` needs quotes, so its trailing backslash becomes `\\`.
TEST(WindowsCommandLine, QuotesAndEscapesEachArgument) {
    struct Case {
        std::string argument;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"dir", R"(dir)"},
        {"echo hi", R"("echo hi")"},
        {"a\tb", "\"a\tb\""},
        {"", R"("")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a"b)", R"(a\"b)"},
        {R"(a\\"b)", R"(a\\\\\"b)"},
        {R"(a\b c)", R"("a\b c")"},
        {R"(C:\dir\)", R"(C:\dir\)"},
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        {R"(C:\Program Files\\)", R"("C:\Program Files\\\\")"},
        {R"(x \" y)", R"("x \\\" y")"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"/C", c.argument};
        auto line = windows_command_line("cmd", arguments);
        // The program name is quoted even though `cmd` has no space in it.
        EXPECT_EQ(line, "\"cmd\" /C " + c.written) << c.argument;
        EXPECT_EQ(read_back(line), (std::vector<std::string>{"cmd", "/C", c.argument})) << line;
    }
}

TEST(WindowsCommandLine, FullPathArgumentAndNoArguments) {
    // With no arguments, the line is only the quoted program name, with no trailing space.
    EXPECT_EQ(windows_command_line("python", std::vector<std::string>{}), R"("python")");
    std::vector<std::string> script = {R"(C:\Users\A B\native_engine.py)"};
    EXPECT_EQ(windows_command_line("python", script),
              R"("python" "C:\Users\A B\native_engine.py")");
}

TEST(SearchPath, SplitsAndDropsEmptyEntries) {
    struct Case {
        std::string value;
        std::vector<stdfs::path> folders;
    };
    const std::vector<Case> cases = {
        {"", {}}, {":", {}}, {"/a", {"/a"}}, {"/a::/b:", {"/a", "/b"}}, {":/a", {"/a"}},
    };
    // Empty values, separators alone, and leading, doubled or trailing separators all contribute
    // no empty folder.
    for (const auto& c : cases)
        EXPECT_EQ(split_search_path(c.value, ':'), c.folders) << c.value;
    EXPECT_EQ(split_search_path(R"(C:\a;;C:\b)", ';'),
              (std::vector<stdfs::path>{R"(C:\a)", R"(C:\b)"}));
}

// A shell script, with the owner's permission bits added so that it counts as executable.
void make_program(const stdfs::path& path) {
    testing::write_file(path, "#!/bin/sh\n");
    stdfs::permissions(path, stdfs::perms::owner_all, stdfs::perm_options::add);
}

TEST(FindProgram, TakesTheFirstFolderThatHoldsIt) {
    TempDir first, second, third;
    auto name = program_file_name("kw-tool");
    stdfs::create_directory(first.path() / name);  // a folder of that name is no program
    make_program(second.path() / name);
    make_program(third.path() / name);
    std::vector<stdfs::path> folders = {first.path(), second.path(), third.path()};
    // `second` wins over `third` because folders are tried in order, and the folder named like the
    // program in `first` is passed over.
    EXPECT_EQ(find_program(name, folders), second.path() / name);
    EXPECT_EQ(find_program(program_file_name("kw-absent"), folders), std::nullopt);
}

TEST(ResolveProgram, LooksOnlyInTheSearchFolders) {
    TempDir bin, here;
    make_program(bin.path() / program_file_name("kw-on-path"));
    make_program(here.path() / program_file_name("kw-only-here"));
    // `PATH` holds only `bin`, and the working folder is `here`, so `kw-only-here` is reachable
    // only through the current folder.
    ScopedEnv path("PATH", fs::path_text(bin.path()));
    auto previous = stdfs::current_path();
    stdfs::current_path(here.path());
    auto on_path = resolve_program("kw-on-path");
    auto only_here = resolve_program("kw-only-here");
    // The previous folder is restored before any `ASSERT`, since a failed one returns early and
    // would otherwise leave later tests in `here`.
    stdfs::current_path(previous);

    ASSERT_TRUE(on_path.has_value()) << on_path.error().text();
    EXPECT_EQ(*on_path, bin.path() / program_file_name("kw-on-path"));
    ASSERT_FALSE(only_here.has_value());
    // The current folder is not searched, so the program found only there is reported as not
    // found.
    EXPECT_EQ(only_here.error().text(), "program not found");
}

}  // namespace
}  // namespace kestrawind::platform::process
