#include <gtest/gtest.h>

#include "platform/text/text.hpp"

namespace text = kestrawind::platform::text;

namespace {

struct Mapping {
    const char* input;
    const char* expected;
};

TEST(TextCase, LowerCaseUsesTheFullMappingWithTheFinalSigma) {
    const Mapping cases[] = {
        {"HalVANE", "halvane"},
        {"\xC3\x84RGER", "\xC3\xA4rger"},                  // Ä
        {"\xC4\xB0", "i\xCC\x87"},                         // İ becomes i and a combining dot
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},          // ΟΣ: final sigma
        {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},          // ΣΟ: not final
        {"\xCE\xA3", "\xCF\x83"},                          // Σ alone
        {"\xCE\x9F\xCE\xA3.", "\xCE\xBF\xCF\x82."},        // a full stop after it is no letter
        {"\xE1\xBA\x9E", "\xC3\x9F"},                      // ẞ
        {"ABC\xFF" "DEF", "abc\xFF" "def"},                // ill-formed bytes pass through
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::to_lower(c.input), c.expected) << c.input;
}

TEST(TextCase, UpperCaseUsesTheFullMapping) {
    const Mapping cases[] = {
        {"generated", "GENERATED"},
        {"Stra\xC3\x9F" "e", "STRASSE"},                   // ß becomes SS
        {"\xEF\xAC\x81" "le", "FILE"},                     // the fi ligature
        {"\xC4\xB1", "I"},                                 // dotless ı
        {"\xC3\xA4", "\xC3\x84"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::to_upper(c.input), c.expected) << c.input;
}

TEST(TextWhiteSpace, TrimRemovesEveryWhiteSpaceCharacterAtBothEnds) {
    const Mapping cases[] = {
        {"  halvane\t\n", "halvane"},
        {"\xC2\xA0" "a b\xE3\x80\x80", "a b"},             // no-break space, ideographic space
        {"\xE2\x80\xA8x\xC2\x85", "x"},                    // line separator, next line
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                // a zero-width space is no white space
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trim(c.input), c.expected) << c.input;
}

TEST(TextUtf8, IllFormedSequencesAreReplacedByMaximalSubparts) {
    const Mapping cases[] = {
        {"plain", "plain"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"\xE1\x80", "\xEF\xBF\xBD"},                      // cut short: one replacement
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // a whole four-byte character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::to_valid_utf8(c.input), c.expected) << c.input;
        EXPECT_EQ(text::is_valid_utf8(c.input), std::string(c.input) == c.expected) << c.input;
    }
    EXPECT_EQ(text::code_points("a\xFF\xC3\xA4"), (std::u32string{U'a', U'\uFFFD', U'\u00E4'}));
}

TEST(TextClasses, AlphanumericCoversLettersAndEveryKindOfNumber) {
    for (char32_t c : {U'a', U'Z', U'7', U'\u00E4', U'\u0663', U'\u216B', U'\u00BD', U'\u4E2D'}) {
        EXPECT_TRUE(text::is_alphanumeric(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'_', U'-', U' ', U'.', U'\u00A0', U'\U0001F600'}) {
        EXPECT_FALSE(text::is_alphanumeric(c)) << static_cast<unsigned>(c);
    }
}

}  // namespace
