#include <gtest/gtest.h>

#include "platform/text/text.hpp"

namespace text = kestrawind::platform::text;

namespace {

TEST(Text, FullCaseMapping) {
    struct Case {
        std::string input, lower, upper;
    };
    const Case cases[] = {
        {"DROVATH", "drovath", "DROVATH"},
        {"\xC3\x89" "cole", "\xC3\xA9" "cole", "\xC3\x89" "COLE"},          // É outside A-Z
        {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},                 // ß upper-cases to SS
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\xA3"},        // final sigma
        {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                               // İ, no Turkish rules
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::to_lower(c.input), c.lower) << c.input;
        EXPECT_EQ(text::to_upper(c.input), c.upper) << c.input;
    }
}

TEST(Text, TrimsEveryWhiteSpaceCharacter) {
    EXPECT_EQ(text::trim("  a b \t\n"), "a b");
    // NO-BREAK SPACE, EM SPACE, IDEOGRAPHIC SPACE, NEXT LINE
    EXPECT_EQ(text::trim("\xC2\xA0\xE2\x80\x83 x\xE3\x80\x80\xC2\x85"), "x");
    // ZERO WIDTH SPACE is not white space.
    EXPECT_EQ(text::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
    EXPECT_EQ(text::trim(" \t "), "");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_TRUE(text::is_valid_utf8("ok \xC3\xA9"));
    EXPECT_FALSE(text::is_valid_utf8("\xFF"));
    EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_EQ(text::to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated sequence is one maximal ill-formed part: one replacement.
    EXPECT_EQ(text::to_valid_utf8("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(text::to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
