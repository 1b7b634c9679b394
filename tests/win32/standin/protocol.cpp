#include "protocol.hpp"

#include <charconv>
#include <cstdio>

namespace kestrawind::testing::standin {
namespace {

// Encodes one code point in one to four bytes, chosen by range. For example, U+00E9 gives 0xC3
// 0xA9: 0xC0 | (0xE9 >> 6 = 3) and 0x80 | (0xE9 & 0x3F = 0x29).
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_escape(std::string& out, unsigned unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
    out += buffer;
}

bool is_high(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Decodes one UTF-8 sequence at `at` into UTF-16; false for ill-formed input.
bool decode_utf8(std::string_view in, std::size_t& at, std::wstring& out) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    unsigned char first = byte(at);
    // The lead byte gives the length: 0xxxxxxx means one byte, 110xxxxx two, 1110xxxx three and
    // 11110xxx four. Anything else, including a stray continuation byte, yields 0 and is rejected.
    std::size_t length = first < 0x80         ? 1
                         : (first >> 5) == 6  ? 2
                         : (first >> 4) == 14 ? 3
                         : (first >> 3) == 30 ? 4
                                              : 0;
    if (length == 0 || at + length > in.size()) return false;
    // 0x7F >> length keeps the payload bits of the lead byte. For length 2 that mask is 0x1F, the
    // five bits after 110.
    char32_t c = length == 1 ? first : first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (values that would fit in a shorter sequence), values past U+10FFFF
    // and encoded surrogates. For length 1 the smallest value is 0, so only the range checks
    // apply.
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // Values past the BMP become a surrogate pair. For U+1F600: minus 0x10000 is 0xF600, which
    // gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<wchar_t>(c);
    }
    at += length;
    return true;
}

// Reads a JSON string that starts at the quote at `at`, and leaves `at` just past the closing
// quote. Raw control characters, unknown escapes, ill-formed UTF-8 and a missing closing quote all
// give nothing.
std::optional<std::wstring> parse_json_string(std::string_view in, std::size_t& at) {
    if (at >= in.size() || in[at] != '"') return std::nullopt;
    ++at;
    std::wstring out;
    while (at < in.size()) {
        char c = in[at];
        if (c == '"') {
            ++at;
            return out;
        }
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (c != '\\') {
            if (!decode_utf8(in, at, out)) return std::nullopt;
            continue;
        }
        if (++at >= in.size()) return std::nullopt;
        char escape = in[at++];
        switch (escape) {
            case '"':
                out += L'"';
                break;
            case '\\':
                out += L'\\';
                break;
            case '/':
                out += L'/';
                break;
            case 'b':
                out += L'\b';
                break;
            case 'f':
                out += L'\f';
                break;
            case 'n':
                out += L'\n';
                break;
            case 'r':
                out += L'\r';
                break;
            case 't':
                out += L'\t';
                break;
            case 'u': {
                unsigned unit = 0;
                if (at + 4 > in.size()) return std::nullopt;
                auto [end, error] = std::from_chars(in.data() + at, in.data() + at + 4, unit, 16);
                if (error != std::errc{} || end != in.data() + at + 4) return std::nullopt;
                out += static_cast<wchar_t>(unit);
                at += 4;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string json_string(std::wstring_view value) {
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size(); ++i) {
        unsigned unit = static_cast<unsigned>(value[i]);
        if (unit == '"') {
            out += "\\\"";
        } else if (unit == '\\') {
            out += "\\\\";
        } else if (unit == '\n') {
            out += "\\n";
        } else if (unit == '\r') {
            out += "\\r";
        } else if (unit == '\t') {
            out += "\\t";
        } else if (unit < 0x20) {
            append_escape(out, unit);
        } else if (is_high(unit) && i + 1 < value.size() && is_low(value[i + 1])) {
            // For the pair D83D DE00: ((0xD83D - 0xD800) << 10) + (0xDE00 - 0xDC00) + 0x10000 =
            // (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (value[i + 1] - 0xDC00));
            ++i;
        } else if (is_high(unit) || is_low(unit)) {
            append_escape(out, unit);
        } else {
            append_utf8(out, unit);
        }
    }
    return out + "\"";
}

// out_ starts as "[", so a comma goes in only once something already follows the bracket. str
// appends the closing bracket to a copy, so the array can still grow afterwards.
void JsonArray::separate() {
    if (out_.size() > 1) out_ += ',';
}
JsonArray& JsonArray::text(std::wstring_view value) {
    separate();
    out_ += json_string(value);
    return *this;
}
JsonArray& JsonArray::text_or_null(const wchar_t* value) {
    return value != nullptr ? text(value) : null();
}
JsonArray& JsonArray::number(std::int64_t value) {
    separate();
    out_ += std::to_string(value);
    return *this;
}
JsonArray& JsonArray::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    return *this;
}
JsonArray& JsonArray::null() {
    separate();
    out_ += "null";
    return *this;
}
// The text is appended unchecked. The callers here pass another array's str() or text they built
// as JSON.
JsonArray& JsonArray::raw(std::string_view json) {
    separate();
    out_ += json;
    return *this;
}

// Trailing CR and LF are stripped first. The name is everything before the first space, and the
// view must be a decimal number that fills its token. Each argument must follow exactly one space.
// A quoted argument is parsed as a JSON string and must be followed by a space or the end; a bare
// one runs to the next space. For example, `navigate 3 "a b" 7` gives name navigate, view 3 and
// arguments [a b, 7], while a doubled or trailing space yields nothing.
std::optional<Command> parse_command(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    Command command;
    std::size_t at = line.find(' ');
    command.name = std::string(line.substr(0, at));
    if (command.name.empty() || at == std::string_view::npos) return std::nullopt;
    ++at;
    std::size_t end = line.find(' ', at);
    // When the view is the last token, end is npos, and passing npos as the count takes the rest
    // of the line.
    std::string_view number = line.substr(at, end == std::string_view::npos ? end : end - at);
    auto [stop, error] =
        std::from_chars(number.data(), number.data() + number.size(), command.view);
    if (number.empty() || error != std::errc{} || stop != number.data() + number.size())
        return std::nullopt;
    at = end;
    while (at != std::string_view::npos && at < line.size()) {
        if (line[at] != ' ') return std::nullopt;
        ++at;
        if (at < line.size() && line[at] == '"') {
            auto text = parse_json_string(line, at);
            if (!text) return std::nullopt;
            command.arguments.push_back(std::move(*text));
        } else {
            std::size_t word_end = line.find(' ', at);
            std::string_view word = line.substr(
                at, word_end == std::string_view::npos ? std::string_view::npos : word_end - at);
            if (word.empty()) return std::nullopt;
            // A bare word is widened byte by byte, without UTF-8 decoding.
            command.arguments.emplace_back(word.begin(), word.end());
            at = word_end;
            continue;
        }
        if (at < line.size() && line[at] != ' ') return std::nullopt;
    }
    return command;
}

// Returns the complete lines in order and leaves the unfinished tail. With `a\nb\nc` it returns a
// and b and leaves c. An empty line between two newlines comes out as an empty string.
std::vector<std::string> take_lines(std::string& pending) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
        lines.push_back(pending.substr(start, end - start));
        start = end + 1;
    }
    pending.erase(0, start);
    return lines;
}

// Greedy match with one backtrack point: on a mismatch after a `*`, the star is retried covering
// one more character of text. Comparison is exact, so case matters. For `a*c` against `abbc`: a
// matches, and * records resume = 1. c fails against b, so t moves to 2 and then 3, where c
// matches and both ends are reached. Trailing stars in the pattern match empty text.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

}  // namespace kestrawind::testing::standin
