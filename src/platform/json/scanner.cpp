/*
 * A character-level JSON reader that moves a cursor p_ through [begin_, end_). Each reading method
 * advances the cursor and returns true, or returns false after fail_at has stored a message and a
 * position; error_text later turns these into "MESSAGE at line L column C". read_string decodes a
 * string into a buffer, or with Escapes::form_only only checks its escapes. read_number classifies
 * a number as an unsigned, a negative or a floating value. skip_value walks any value with an
 * explicit stack, and reads the strings it meets into the shared scratch_ buffer.
 */
#include "platform/json/scanner.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <vector>

#include "platform/json/describe.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::platform::json {

namespace {

// Bytes that end a plain run inside a string: the quote, the backslash and raw control characters.
constexpr std::array<bool, 256> make_string_stops() {
    std::array<bool, 256> table{};
    // Every byte below 0x20 stops a run, because JSON forbids raw control characters inside
    // strings; bytes from 0x80 up are not stops, so UTF-8 sequences are copied as part of the run.
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}
constexpr auto kStringStop = make_string_stops();

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// For a well-formed number that a double cannot hold: whether it is too large (rather than
// too close to zero), from the position of its first significant digit.
bool overflows(const char* start, const char* end) {
    const char* p = start;
    if (*p == '-') ++p;
    // For 12.5 the magnitude is 2, and for 0.003 it is -2, since the two zeros after the point
    // come before the first significant digit.
    long long magnitude = 0;  // digits before the point, or minus the zeros after it
    bool significant = false;
    for (; p != end && is_digit(*p); ++p) {
        if (*p != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (p != end && *p == '.') {
        for (++p; p != end && is_digit(*p); ++p) {
            if (significant) continue;
            if (*p != '0') {
                significant = true;
            } else {
                --magnitude;
            }
        }
    }
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool minus = false;
        // The sign after the exponent marker is optional; the digits that follow are the only
        // characters left before `end`.
        if (*p == '+' || *p == '-') minus = *p++ == '-';
        for (; p != end; ++p) {
            // Once the exponent reaches a billion, further digits are ignored, so an absurdly long
            // exponent cannot overflow the long long while still deciding the sign of the sum.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        }
        if (minus) exponent = -exponent;
    }
    // Examples: 1e400 gives 1 + 400 > 0, too large; 1e-400 gives 1 - 400, too small; 0.001e-400
    // gives -2 - 400, too small. A number made only of zeros never counts as too large.
    return significant && magnitude + exponent > 0;
}

}  // namespace

// Returns -1 for any character that is not a hex digit; read_hex4 turns that into an "invalid
// escape" failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Number::describe() const {
    // The floating case breaks out of the switch, so it falls through to the float description
    // after the switch.
    switch (kind) {
        case Kind::unsigned_integer:
            return describe_unsigned(unsigned_value);
        case Kind::negative_integer:
            return describe_integer(negative_value);
        case Kind::floating:
            break;
    }
    return describe_float(float_value);
}

bool Scanner::expect_end() {
    skip_white_space();
    if (p_ != end_) return fail_at(p_, "trailing characters");
    return true;
}

bool Scanner::fail_at(const char* where, std::string message) {
    message_ = std::move(message);
    // When `where` lies inside the text, the offending character itself is counted, so the
    // reported column is 1-based and points at it. At the end of the text, only the characters
    // consumed so far are counted.
    error_consumed_ = static_cast<std::size_t>(where - begin_) + (where < end_ ? 1 : 0);
    return false;
}

std::string Scanner::error_text() const {
    std::string_view consumed(begin_, error_consumed_);
    const auto last_break = consumed.rfind('\n');
    std::size_t line = 1;
    for (char c : consumed)
        line += c == '\n';
    const std::size_t column =
        last_break == std::string_view::npos ? consumed.size() : consumed.size() - last_break - 1;
    return message_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool Scanner::fail_invalid_type(std::string_view expected) {
    // A container is reported at its opening bracket without being read. A scalar is read in full
    // so that the message can name its value, and it is reported at its last character (p_ - 1).
    // If that read fails, its own message is kept instead.
    switch (*p_) {
        case '[':
            return fail_at(p_, invalid_type(describe_sequence(), expected));
        case '{':
            return fail_at(p_, invalid_type(describe_map(), expected));
        case '"': {
            if (!read_string(scratch_)) return false;
            return fail_at(p_ - 1, invalid_type(describe_string(scratch_), expected));
        }
        case 'n':
            if (!read_ident("null")) return false;
            return fail_at(p_ - 1, invalid_type(describe_null(), expected));
        case 't':
            if (!read_ident("true")) return false;
            return fail_at(p_ - 1, invalid_type(describe_boolean(true), expected));
        case 'f':
            if (!read_ident("false")) return false;
            return fail_at(p_ - 1, invalid_type(describe_boolean(false), expected));
        default:
            break;
    }
    if (at_number()) {
        Number number;
        if (!read_number(number)) return false;
        return fail_at(p_ - 1, invalid_type(number.describe(), expected));
    }
    return fail_at(p_, "expected value");
}

bool Scanner::read_ident(std::string_view literal) {
    // The caller has already matched the first character, so only the rest is compared. A mismatch
    // is reported at the differing character; on success the cursor ends just past the literal.
    for (char expected : literal.substr(1)) {
        ++p_;
        if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
        if (*p_ != expected) return fail_at(p_, "expected ident");
    }
    ++p_;
    return true;
}

// Checks JSON number syntax only and computes no value. decimal becomes true when a fraction or an
// exponent appears. "01" fails at the 1, "-" and "1." fail at the character after them, and "1e+"
// fails at its end.
bool Scanner::scan_number(bool& decimal) {
    decimal = false;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return fail_at(p_, "invalid number");
    if (*p_ == '0') {
        ++p_;
        if (p_ != end_ && is_digit(*p_)) return fail_at(p_, "invalid number");
    } else if (is_digit(*p_)) {
        while (p_ != end_ && is_digit(*p_))
            ++p_;
    } else {
        return fail_at(p_, "invalid number");
    }
    if (p_ != end_ && *p_ == '.') {
        decimal = true;
        ++p_;
        if (p_ == end_ || !is_digit(*p_)) return fail_at(p_, "invalid number");
        while (p_ != end_ && is_digit(*p_))
            ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        decimal = true;
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_ || !is_digit(*p_)) return fail_at(p_, "invalid number");
        while (p_ != end_ && is_digit(*p_))
            ++p_;
    }
    return true;
}

bool Scanner::read_number(Number& out) {
    const char* start = p_;
    bool decimal = false;
    if (!scan_number(decimal)) return false;
    const bool negative = *start == '-';
    // Only numbers with neither a fraction nor an exponent are tried as integers. Integers that do
    // not fit, such as 18446744073709551616, and "-0" fall through and become floating values.
    if (!decimal) {
        const char* digits = start + (negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(digits, p_, magnitude);
        if (ec == std::errc{} && end == p_) {
            if (!negative) {
                out.kind = Number::Kind::unsigned_integer;
                out.unsigned_value = magnitude;
                return true;
            }
            constexpr auto most_negative = std::uint64_t{1} << 63;
            if (magnitude != 0 && magnitude <= most_negative) {
                out.kind = Number::Kind::negative_integer;
                // Negating 2^63 as an int64 would overflow, so -9223372036854775808 is given the
                // type's minimum directly.
                out.negative_value = magnitude == most_negative
                                         ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
    }
    out.kind = Number::Kind::floating;
    auto [end, ec] = std::from_chars(start, p_, out.float_value);
    // from_chars reports result_out_of_range both for overflow and for underflow, and then leaves
    // the value as it was. overflows decides which case applies: an overflow is an error at the
    // last digit, while an underflow becomes a zero that keeps the number's sign.
    if (ec == std::errc::result_out_of_range) {
        if (overflows(start, p_)) return fail_at(p_ - 1, "number out of range");
        out.float_value = negative ? -0.0 : 0.0;
    }
    return true;
}

bool Scanner::read_string(std::string& out, Escapes escapes) {
    out.clear();
    // The cursor starts on the opening quote, which is skipped here. Plain runs are then appended
    // in bulk, up to the next byte that kStringStop marks.
    ++p_;
    for (;;) {
        const char* run = p_;
        while (p_ != end_ && !kStringStop[static_cast<unsigned char>(*p_)])
            ++p_;
        out.append(run, p_);
        if (p_ == end_) return fail_at(p_, "EOF while parsing a string");
        if (*p_ == '"') {
            ++p_;
            return true;
        }
        // The only stop left at this point is a raw control character.
        if (*p_ != '\\') {
            return fail_at(p_, "control character (\\u0000-\\u001F) found while parsing a string");
        }
        ++p_;
        if (p_ == end_) return fail_at(p_, "EOF while parsing a string");
        const char escape = *p_++;
        switch (escape) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u':
                // In form_only mode the four hex digits are checked, but nothing is appended and
                // surrogate pairs are not matched; out then lacks those characters, so it is only
                // fit to be discarded.
                if (escapes == Escapes::form_only) {
                    std::uint32_t unit = 0;
                    if (!read_hex4(unit)) return false;
                } else if (!read_unicode_escape(out)) {
                    return false;
                }
                break;
            default:
                return fail_at(p_ - 1, "invalid escape");
        }
    }
}

bool Scanner::read_unicode_escape(std::string& out) {
    std::uint32_t first = 0;
    if (!read_hex4(first)) return false;
    // A low surrogate cannot come first; it is rejected at the last hex digit of its escape.
    if (first >= 0xDC00 && first <= 0xDFFF) {
        return fail_at(p_ - 1, "lone leading surrogate in hex escape");
    }
    if (first < 0xD800 || first > 0xDBFF) {
        text::append_utf8(out, first);
        return true;
    }
    for (char expected : {'\\', 'u'}) {
        if (p_ == end_) return fail_at(p_, "EOF while parsing a string");
        if (*p_ != expected) return fail_at(p_, "unexpected end of hex escape");
        ++p_;
    }
    std::uint32_t second = 0;
    if (!read_hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) {
        return fail_at(p_ - 1, "lone leading surrogate in hex escape");
    }
    text::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
}

bool Scanner::read_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ == end_) return fail_at(p_, "EOF while parsing a string");
        const int digit = hex_value(*p_);
        if (digit < 0) return fail_at(p_, "invalid escape");
        // The digits are read most significant first, so "00e9" becomes 0xE9.
        out = out * 16 + static_cast<std::uint32_t>(digit);
        ++p_;
    }
    return true;
}

bool Scanner::skip_value() {
    // The stack replaces recursion, so nesting depth costs only one byte per level. On success the
    // cursor sits just past the outermost value.
    std::vector<char> open;  // the closing bracket of every container entered
    for (;;) {
        // A value begins here.
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
        // A non-empty container was opened, so the next pass reads its first element directly and
        // does not look for a closing bracket.
        bool entered = false;
        switch (*p_) {
            case '"':
                if (!read_string(scratch_, Escapes::form_only)) return false;
                break;
            case 'n':
                if (!read_ident("null")) return false;
                break;
            case 't':
                if (!read_ident("true")) return false;
                break;
            case 'f':
                if (!read_ident("false")) return false;
                break;
            case '[':
                ++p_;
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
                if (*p_ == ']') {
                    ++p_;
                } else {
                    open.push_back(']');
                    entered = true;
                }
                break;
            case '{':
                ++p_;
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
                if (*p_ == '}') {
                    ++p_;
                } else {
                    // The first key of an object is consumed here, so the top of the loop always
                    // finds a value, whether in a list or in an object.
                    if (!skip_key()) return false;
                    open.push_back('}');
                    entered = true;
                }
                break;
            default: {
                if (!at_number()) return fail_at(p_, "expected value");
                bool decimal = false;
                if (!scan_number(decimal)) return false;
            }
        }
        if (entered) continue;
        // A value ended: close every container that ends here, then go on to the next value.
        for (;;) {
            // Once the outermost container closes, or right after a lone scalar, the whole value
            // has been skipped.
            if (open.empty()) return true;
            skip_white_space();
            const bool in_list = open.back() == ']';
            if (p_ == end_) {
                return fail_at(
                    p_, in_list ? "EOF while parsing a list" : "EOF while parsing an object");
            }
            if (*p_ == open.back()) {
                ++p_;
                open.pop_back();
                continue;
            }
            if (*p_ != ',')
                return fail_at(p_, in_list ? "expected `,` or `]`" : "expected `,` or `}`");
            ++p_;
            skip_white_space();
            if (p_ == end_) {
                return fail_at(
                    p_, in_list ? "EOF while parsing a list" : "EOF while parsing an object");
            }
            // A comma followed directly by the closing bracket, as in "[1,]", is rejected at that
            // bracket.
            if (*p_ == open.back()) return fail_at(p_, "trailing comma");
            // In an object, each element after a comma starts with its key, which is consumed
            // before the value.
            if (!in_list && !skip_key()) return false;
            break;
        }
    }
}

bool Scanner::skip_key() {
    // Consumes the key string (checking its escapes only), any white space and the colon. The
    // cursor is left just after the colon, and skip_value skips the white space before the value.
    if (*p_ != '"') return fail_at(p_, "key must be a string");
    if (!read_string(scratch_, Escapes::form_only)) return false;
    skip_white_space();
    if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
    if (*p_ != ':') return fail_at(p_, "expected `:`");
    ++p_;
    return true;
}

}  // namespace kestrawind::platform::json
