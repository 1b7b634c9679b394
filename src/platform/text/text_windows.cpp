// The text layer without ICU: Windows has no ICU that every supported version ships, so the
// case mappings and character classes come from tables that the build generates from the host's
// ICU (cmake/generate_unicode_tables.cpp), and the results match the ICU-based build's.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/text.hpp"
#include "platform/text/utf8.hpp"

namespace kestrawind::platform::text {

namespace {

struct CaseMapping {
    char32_t code;
    std::uint32_t offset;
    std::uint32_t length;
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "unicode_tables.inc"

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;

bool in_ranges(std::span<const CodeRange> ranges, char32_t c) {
    auto after = std::upper_bound(
        ranges.begin(), ranges.end(), c,
        [](char32_t value, const CodeRange& range) { return value < range.first; });
    return after != ranges.begin() && c <= std::prev(after)->last;
}

// The code point that ends just before `end`, or -1 for an ill-formed sequence; `start` is then
// set to where it begins.
std::int32_t decode_backwards(std::string_view bytes, std::size_t begin, std::size_t end,
                              std::size_t& start) {
    // A code point is at most four bytes long: find the latest lead byte whose sequence ends at
    // `end`.
    for (std::size_t length = 1; length <= 4 && length <= end - begin; ++length) {
        std::size_t candidate = end - length;
        std::size_t next;
        std::int32_t c = decode_utf8(bytes, candidate, next);
        if (next == end && c >= 0) {
            start = candidate;
            return c;
        }
    }
    start = end - 1;
    return -1;
}

bool is_white_space(std::int32_t c) {
    return c >= 0 && in_ranges(kWhiteSpace, static_cast<char32_t>(c));
}

// Case-ignorable characters are looked through; the first other character decides.
bool cased_letter_follows(const std::u32string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (in_ranges(kCaseIgnorable, text[i])) continue;
        return in_ranges(kCased, text[i]);
    }
    return false;
}

bool cased_letter_precedes(const std::u32string& text, std::size_t before) {
    for (std::size_t i = before; i-- > 0;) {
        if (in_ranges(kCaseIgnorable, text[i])) continue;
        return in_ranges(kCased, text[i]);
    }
    return false;
}

void append_mapped(std::string& out, char32_t c, std::span<const CaseMapping> table,
                   const char32_t* pool) {
    auto found = std::lower_bound(
        table.begin(), table.end(), c,
        [](const CaseMapping& entry, char32_t value) { return entry.code < value; });
    if (found == table.end() || found->code != c) {
        append_utf8(out, c);
        return;
    }
    for (std::uint32_t k = 0; k < found->length; ++k)
        append_utf8(out, pool[found->offset + k]);
}

template <class Map>
std::string map_each(std::string_view utf8, Map map) {
    // Code points with the positions of ill-formed bytes marked, so that context rules can look
    // at neighbours while ill-formed bytes are copied unchanged.
    std::u32string code_points;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t next;
        std::int32_t c = decode_utf8(utf8, i, next);
        code_points.push_back(c < 0 ? U'\uFFFF' : static_cast<char32_t>(c));
        spans.emplace_back(i, c < 0 ? next - i : 0);
        i = next;
    }
    std::string out;
    out.reserve(utf8.size() + 16);
    for (std::size_t k = 0; k < code_points.size(); ++k) {
        if (spans[k].second != 0) {
            out.append(utf8.substr(spans[k].first, spans[k].second));
            continue;
        }
        map(out, code_points, k);
    }
    return out;
}

}  // namespace

std::string to_lower(std::string_view utf8) {
    return map_each(utf8, [](std::string& out, const std::u32string& text, std::size_t k) {
        if (text[k] == kCapitalSigma && cased_letter_precedes(text, k) &&
            !cased_letter_follows(text, k + 1)) {
            append_utf8(out, kFinalSigma);
            return;
        }
        append_mapped(out, text[k], kLower, kLowerPool);
    });
}

std::string to_upper(std::string_view utf8) {
    return map_each(utf8, [](std::string& out, const std::u32string& text, std::size_t k) {
        append_mapped(out, text[k], kUpper, kUpperPool);
    });
}

std::string_view trim(std::string_view utf8) {
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t next;
        if (!is_white_space(decode_utf8(utf8, start, next))) break;
        start = next;
    }
    std::size_t end = utf8.size();
    while (end > start) {
        std::size_t previous;
        if (!is_white_space(decode_backwards(utf8, start, end, previous))) break;
        end = previous;
    }
    return utf8.substr(start, end - start);
}

bool is_alphanumeric(char32_t c) {
    return in_ranges(kAlphanumeric, c);
}

}  // namespace kestrawind::platform::text
