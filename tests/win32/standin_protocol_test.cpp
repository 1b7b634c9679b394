// The stand-in's wire format: any text survives the trip both ways, and malformed commands are
// refused rather than half-read.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol.hpp"

namespace kestrawind::testing::standin {
namespace {

// Each case pairs an input line with the command it should yield, or with std::nullopt where the
// whole line must be refused and no partial command is returned.
TEST(StandinProtocol, ParsesCommandsWithJsonTextsAndWords) {
    struct Case {
        const char* line;
        std::optional<Command> command;
    };
    // Besides the raw-byte cases, the refused lines have a missing, non-numeric or negative view,
    // an unclosed string, strings not separated by exactly one space, an unknown or short escape,
    // or an unescaped tab inside a string; a trailing \r\n is accepted and dropped, and a bare
    // word such as 8 becomes the argument text L"8".
    const std::vector<Case> cases = {
        {"crash 2", Command{"crash", 2, {}}},
        {"crash 2\r\n", Command{"crash", 2, {}}},
        {R"(message 1 "https://a.example/" "two words")",
         Command{"message", 1, {L"https://a.example/", L"two words"}}},
        {R"(message 1 "s" "q\"b\\s\/n\nt\tu\u00e9")",
         Command{"message", 1, {L"s", L"q\"b\\s/n\nt\tu\u00e9"}}},
        // Raw UTF-8, an escaped pair and a lone surrogate all arrive as UTF-16.
        {"message 1 \"s\" \"\xc3\xa9\xf0\x9f\x98\x80\\ud83d\\ude00\\udc00\"",
         Command{"message", 1, {L"s", L"\u00e9\U0001F600\U0001F600\xdc00"}}},
        {R"(resource 3 "kestrawind://localhost/x" 8)",
         Command{"resource", 3, {L"kestrawind://localhost/x", L"8"}}},
        {R"(message 1 "" "")", Command{"message", 1, {L"", L""}}},
        {"crash", std::nullopt},
        {"crash x", std::nullopt},
        {"crash -1", std::nullopt},
        {R"(message 1 "open)", std::nullopt},
        {R"(message 1 "a""b")", std::nullopt},
        {R"(message 1  "a")", std::nullopt},
        {R"(message 1 "\q")", std::nullopt},
        {R"(message 1 "\u12")", std::nullopt},
        {"message 1 \"\xc3\"", std::nullopt},
        {"message 1 \"\xed\xa0\x80\"", std::nullopt},
        {"message 1 \"a\tb\"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto command = parse_command(c.line);
        // ASSERT rather than EXPECT, because the field checks below dereference both optionals and
        // would be invalid if only one held a value.
        ASSERT_EQ(command.has_value(), c.command.has_value()) << c.line;
        if (!command) continue;
        EXPECT_EQ(command->name, c.command->name) << c.line;
        EXPECT_EQ(command->view, c.command->view) << c.line;
        EXPECT_EQ(command->arguments, c.command->arguments) << c.line;
    }
}

TEST(StandinProtocol, WritesTextsAsJsonStrings) {
    struct Case {
        std::wstring text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {L"plain words", R"("plain words")"},
        {L"q\"b\\n\nr\rt\t\x01", R"("q\"b\\n\nr\rt\t\u0001")"},
        {L"\u00e9\U0001F600", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
        {L"\xd83d|\xdc00", R"("\ud83d|\udc00")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string(c.text), c.json);
    // Each call appends one element and returns the array, so calls chain; str() puts commas only
    // between elements, which leaves an empty array as [].
    EXPECT_EQ(JsonArray().text(L"a").number(-3).boolean(true).null().raw("{}").str(),
              R"(["a",-3,true,null,{}])");
    EXPECT_EQ(JsonArray().str(), "[]");
}

// Lines split only on \n, and a \r before it stays on the line for parse_command to drop. A blank
// line comes out as an empty string, and an unfinished tail stays in pending until a later call
// sees its newline.
TEST(StandinProtocol, TakesCompleteLinesAndKeepsTheRest) {
    std::string pending = "a\nb c\r\n\npart";
    EXPECT_EQ(take_lines(pending), (std::vector<std::string>{"a", "b c\r", ""}));
    EXPECT_EQ(pending, "part");
    EXPECT_TRUE(take_lines(pending).empty());
    pending += "ial\n";
    EXPECT_EQ(take_lines(pending), (std::vector<std::string>{"partial"}));
    EXPECT_EQ(pending, "");
}

// * matches any run of characters, including none, and ? matches exactly one. The pattern must
// cover the whole URI, so a scheme pattern fails when that scheme appears mid-string, *.png fails
// with a query after it, and an empty pattern matches only an empty URI.
TEST(StandinProtocol, MatchesResourceFiltersAsTheEngineDoes) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* uri;
        bool matches;
    };
    const Case cases[] = {
        {L"*", L"https://a.example/x", true},
        {L"kestrawind://*", L"kestrawind://localhost/index.html", true},
        {L"kestrawind://*", L"https://kestrawind://", false},
        {L"https://a.example/?", L"https://a.example/x", true},
        {L"https://a.example/?", L"https://a.example/xy", false},
        {L"*.png", L"https://a.example/i.png", true},
        {L"*.png", L"https://a.example/i.png?x", false},
        {L"", L"", true},
        {L"", L"x", false},
    };
    for (const auto& c : cases) {
        // For the failure message, the pattern is narrowed one wchar_t at a time into a char,
        // which reads correctly for these ASCII patterns.
        EXPECT_EQ(wildcard_match(c.pattern, c.uri), c.matches)
            << std::string(c.pattern, c.pattern + wcslen(c.pattern));
    }
}

}  // namespace
}  // namespace kestrawind::testing::standin
