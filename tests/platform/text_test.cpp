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
        {"\xC3\x89"
         "cole",
         "\xC3\xA9"
         "cole",
         "\xC3\x89"
         "COLE"},  // É outside A-Z
        {"stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e",
         "STRASSE"},                                                   // ß upper-cases to SS
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\xA3"},  // final sigma
        {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                         // İ, no Turkish rules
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
    EXPECT_EQ(text::to_valid_utf8("a\xFF"
                                  "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated sequence is one maximal ill-formed part: one replacement.
    EXPECT_EQ(text::to_valid_utf8("\xE2\x82"
                                  "x"),
              "\xEF\xBF\xBD"
              "x");
    EXPECT_EQ(text::to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

struct Mapping {
    const char* input;
    const char* expected;
};

TEST(Text, LowerCaseSigmaIsFinalOnlyAfterACasedLetterAndBeforeNone) {
    const Mapping cases[] = {
        {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},    // ΣΟ: not final
        {"\xCE\xA3", "\xCF\x83"},                    // Σ alone
        {"\xCE\x9F\xCE\xA3.", "\xCE\xBF\xCF\x82."},  // a full stop after it is no letter
        {"\xCE\x9F'\xCE\xA3", "\xCE\xBF'\xCF\x82"},  // an apostrophe between is looked through
        {"\xE1\xBA\x9E", "\xC3\x9F"},                // ẞ
        {"ABC\xFF"
         "DEF",
         "abc\xFF"
         "def"},  // ill-formed bytes pass through
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::to_lower(c.input), c.expected) << c.input;
    EXPECT_EQ(text::to_upper("\xEF\xAC\x81"
                             "le"),
              "FILE");                           // the fi ligature
    EXPECT_EQ(text::to_upper("\xC4\xB1"), "I");  // dotless ı
}

TEST(Text, IllFormedSequencesAreReplacedByMaximalSubparts) {
    const Mapping cases[] = {
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},          // cut short: one replacement
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a whole four-byte character
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::to_valid_utf8(c.input), c.expected) << c.input;
        EXPECT_EQ(text::is_valid_utf8(c.input), std::string(c.input) == c.expected) << c.input;
    }
    EXPECT_EQ(text::code_points("a\xFF\xC3\xA4"), (std::u32string{U'a', U'\uFFFD', U'\u00E4'}));
}

TEST(Text, AlphanumericCoversLettersAndEveryKindOfNumber) {
    for (char32_t c : {U'a', U'Z', U'7', U'\u00E4', U'\u0663', U'\u216B', U'\u00BD', U'\u4E2D'}) {
        EXPECT_TRUE(text::is_alphanumeric(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'_', U'-', U' ', U'.', U'\u00A0', U'\U0001F600'}) {
        EXPECT_FALSE(text::is_alphanumeric(c)) << static_cast<unsigned>(c);
    }
}

}  // namespace
