#include "workspace/registry_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/json/describe.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::workspace {

namespace json = platform::json;

namespace {

constexpr std::array<std::string_view, 9> kFieldNames = {
    "id",     "filename", "filepath",   "file_type",  "size_bytes",
    "source", "category", "audit_hash", "created_at",
};
constexpr std::size_t kSizeField = 4;
// Fewer bytes than the pretty form of a record with short texts takes.
constexpr std::size_t kTypicalRecordBytes = 160;
constexpr std::size_t kMostRecordsReserved = std::size_t{1} << 20;

constexpr std::string_view kExpectedList = "a sequence";
constexpr std::string_view kExpectedRecord = "struct DocumentRecord";
constexpr std::string_view kExpectedText = "a string";
constexpr std::string_view kExpectedSize = "u64";

// Bytes that end a plain run inside a string: the quote, the backslash and raw control characters.
constexpr std::array<bool, 256> make_string_stops() {
    std::array<bool, 256> table{};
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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Number {
    enum class Kind { unsigned_integer, negative_integer, floating } kind;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0;

    std::string describe() const {
        switch (kind) {
            case Kind::unsigned_integer:
                return json::describe_unsigned(unsigned_value);
            case Kind::negative_integer:
                return json::describe_integer(negative_value);
            case Kind::floating:
                break;
        }
        return json::describe_float(float_value);
    }
};

// A single forward pass over the text. Every reading function returns false after recording the
// first fault; nothing is read after that. Unknown members are skipped with an explicit stack of
// open brackets, never by recursion, so no nesting depth can exhaust the thread's stack.
class Reader {
  public:
    explicit Reader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    bool read_list(std::vector<DocumentRecord>& out) {
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
        if (*p_ != '[') return fail_invalid_type(kExpectedList);
        ++p_;
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
        if (*p_ == ']') {
            ++p_;
            return expect_end();
        }
        for (;;) {
            if (!read_record(out.emplace_back())) return false;
            skip_white_space();
            if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
            if (*p_ == ']') {
                ++p_;
                return expect_end();
            }
            if (*p_ != ',') return fail_at(p_, "expected `,` or `]`");
            ++p_;
            skip_white_space();
            if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
            if (*p_ == ']') return fail_at(p_, "trailing comma");
        }
    }

    bool read_single(DocumentRecord& out) { return read_record(out) && expect_end(); }

    std::string error_text() const {
        std::string_view consumed(begin_, error_consumed_);
        const auto last_break = consumed.rfind('\n');
        std::size_t line = 1;
        for (char c : consumed)
            line += c == '\n';
        const std::size_t column = last_break == std::string_view::npos
                                       ? consumed.size()
                                       : consumed.size() - last_break - 1;
        return message_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
    }

  private:
    // Records the fault found at `where`: the byte there counts as read; at the end of the text
    // nothing more was read.
    bool fail_at(const char* where, std::string message) {
        message_ = std::move(message);
        error_consumed_ = static_cast<std::size_t>(where - begin_) + (where < end_ ? 1 : 0);
        return false;
    }

    void skip_white_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool expect_end() {
        skip_white_space();
        if (p_ != end_) return fail_at(p_, "trailing characters");
        return true;
    }

    bool read_record(DocumentRecord& record) {
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
        if (*p_ == '{') return read_record_object(record);
        if (*p_ == '[') return read_record_array(record);
        return fail_invalid_type(kExpectedRecord);
    }

    bool read_record_object(DocumentRecord& record) {
        ++p_;
        std::array<bool, kFieldNames.size()> seen{};
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
        if (*p_ != '}') {
            for (;;) {
                if (*p_ != '"') return fail_at(p_, "key must be a string");
                if (!read_string(key_)) return false;
                const auto field = field_index(key_);
                if (field < kFieldNames.size() && seen[field]) {
                    return fail_at(p_ - 1,
                                   "duplicate field `" + std::string(kFieldNames[field]) + "`");
                }
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
                if (*p_ != ':') return fail_at(p_, "expected `:`");
                ++p_;
                if (field < kFieldNames.size()) {
                    if (!read_field(record, field)) return false;
                    seen[field] = true;
                } else if (!skip_value()) {
                    return false;
                }
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
                if (*p_ == '}') break;
                if (*p_ != ',') return fail_at(p_, "expected `,` or `}`");
                ++p_;
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
                if (*p_ == '}') return fail_at(p_, "trailing comma");
            }
        }
        const char* close = p_;
        ++p_;
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (!seen[i])
                return fail_at(close, "missing field `" + std::string(kFieldNames[i]) + "`");
        }
        return true;
    }

    bool read_record_array(DocumentRecord& record) {
        ++p_;
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            skip_white_space();
            if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
            if (*p_ == ']') {
                return fail_at(p_, "invalid length " + std::to_string(i) +
                                       ", expected struct DocumentRecord with 9 elements");
            }
            if (i > 0) {
                if (*p_ != ',') return fail_at(p_, "expected `,` or `]`");
                ++p_;
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
                if (*p_ == ']') return fail_at(p_, "trailing comma");
            }
            if (!read_field(record, i)) return false;
        }
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
        if (*p_ == ']') {
            ++p_;
            return true;
        }
        if (*p_ == ',') {
            ++p_;
            skip_white_space();
            if (p_ != end_ && *p_ == ']') return fail_at(p_, "trailing comma");
        }
        return fail_at(p_, "trailing characters");
    }

    static std::size_t field_index(std::string_view key) {
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (kFieldNames[i] == key) return i;
        }
        return kFieldNames.size();
    }

    std::string& text_field(DocumentRecord& record, std::size_t field) {
        switch (field) {
            case 0:
                return record.id;
            case 1:
                return record.filename;
            case 2:
                return record.filepath;
            case 3:
                return record.file_type;
            case 5:
                return record.source;
            case 6:
                return record.category;
            case 7:
                return record.audit_hash;
            default:
                return record.created_at;
        }
    }

    bool read_field(DocumentRecord& record, std::size_t field) {
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
        if (field == kSizeField) return read_size(record.size_bytes);
        if (*p_ != '"') return fail_invalid_type(kExpectedText);
        return read_string(text_field(record, field));
    }

    bool read_size(std::uint64_t& out) {
        if (*p_ != '-' && !is_digit(*p_)) return fail_invalid_type(kExpectedSize);
        Number number;
        if (!read_number(number)) return false;
        switch (number.kind) {
            case Number::Kind::unsigned_integer:
                out = number.unsigned_value;
                return true;
            case Number::Kind::negative_integer:
                return fail_at(p_ - 1, json::invalid_value(number.describe(), kExpectedSize));
            case Number::Kind::floating:
                break;
        }
        return fail_at(p_ - 1, json::invalid_type(number.describe(), kExpectedSize));
    }

    // Reads the value at the cursor, which is not of the expected type, to name it in the message.
    bool fail_invalid_type(std::string_view expected) {
        switch (*p_) {
            case '[':
                return fail_at(p_, json::invalid_type(json::describe_sequence(), expected));
            case '{':
                return fail_at(p_, json::invalid_type(json::describe_map(), expected));
            case '"': {
                if (!read_string(scratch_)) return false;
                return fail_at(p_ - 1,
                               json::invalid_type(json::describe_string(scratch_), expected));
            }
            case 'n':
                if (!read_ident("null")) return false;
                return fail_at(p_ - 1, json::invalid_type(json::describe_null(), expected));
            case 't':
                if (!read_ident("true")) return false;
                return fail_at(p_ - 1, json::invalid_type(json::describe_boolean(true), expected));
            case 'f':
                if (!read_ident("false")) return false;
                return fail_at(p_ - 1, json::invalid_type(json::describe_boolean(false), expected));
            default:
                break;
        }
        if (*p_ == '-' || is_digit(*p_)) {
            Number number;
            if (!read_number(number)) return false;
            return fail_at(p_ - 1, json::invalid_type(number.describe(), expected));
        }
        return fail_at(p_, "expected value");
    }

    // The cursor is on the literal's first letter.
    bool read_ident(std::string_view literal) {
        for (char expected : literal.substr(1)) {
            ++p_;
            if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
            if (*p_ != expected) return fail_at(p_, "expected ident");
        }
        ++p_;
        return true;
    }

    // Checks the JSON number grammar from the cursor and leaves the cursor after the number.
    // `decimal` tells whether it has a fraction or an exponent.
    bool scan_number(bool& decimal) {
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

    bool read_number(Number& out) {
        const char* start = p_;
        bool decimal = false;
        if (!scan_number(decimal)) return false;
        const bool negative = *start == '-';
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
                    out.negative_value = magnitude == most_negative
                                             ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude);
                    return true;
                }
            }
        }
        out.kind = Number::Kind::floating;
        auto [end, ec] = std::from_chars(start, p_, out.float_value);
        if (ec == std::errc::result_out_of_range) {
            if (overflows(start, p_)) return fail_at(p_ - 1, "number out of range");
            out.float_value = negative ? -0.0 : 0.0;
        }
        return true;
    }

    // For a well-formed number that a double cannot hold: whether it is too large (rather than
    // too close to zero), from the position of its first significant digit.
    static bool overflows(const char* start, const char* end) {
        const char* p = start;
        if (*p == '-') ++p;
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
            if (*p == '+' || *p == '-') minus = *p++ == '-';
            for (; p != end; ++p) {
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
            }
            if (minus) exponent = -exponent;
        }
        return significant && magnitude + exponent > 0;
    }

    // How a string's escapes are read. A kept text must be made of whole characters, so a \u
    // escape of one half of a UTF-16 pair needs the other half. A dropped value's strings are,
    // like its numbers, checked for their form only: "\ud800" alone is well-formed JSON text.
    enum class Escapes { resolved, form_only };

    // Reads a JSON string, the cursor on its opening quote, resolving its escapes into `out`
    // (with `form_only`, what `out` gets is of no use).
    bool read_string(std::string& out, Escapes escapes = Escapes::resolved) {
        out.clear();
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
            if (*p_ != '\\') {
                return fail_at(p_,
                               "control character (\\u0000-\\u001F) found while parsing a string");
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

    // After "\u": four hex digits, and for a leading surrogate the "\u" escape of its partner.
    bool read_unicode_escape(std::string& out) {
        std::uint32_t first = 0;
        if (!read_hex4(first)) return false;
        if (first >= 0xDC00 && first <= 0xDFFF) {
            return fail_at(p_ - 1, "lone leading surrogate in hex escape");
        }
        if (first < 0xD800 || first > 0xDBFF) {
            platform::text::append_utf8(out, first);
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
        platform::text::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        return true;
    }

    bool read_hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) return fail_at(p_, "EOF while parsing a string");
            const int digit = hex_value(*p_);
            if (digit < 0) return fail_at(p_, "invalid escape");
            out = out * 16 + static_cast<std::uint32_t>(digit);
            ++p_;
        }
        return true;
    }

    // Checks and passes over one well-formed JSON value of any kind and depth. Numbers are only
    // checked for their form: their values are never used.
    bool skip_value() {
        std::vector<char> open;  // the closing bracket of every container entered
        for (;;) {
            // A value begins here.
            skip_white_space();
            if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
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
                        if (!skip_key()) return false;
                        open.push_back('}');
                        entered = true;
                    }
                    break;
                default: {
                    if (*p_ != '-' && !is_digit(*p_)) return fail_at(p_, "expected value");
                    bool decimal = false;
                    if (!scan_number(decimal)) return false;
                }
            }
            if (entered) continue;
            // A value ended: close every container that ends here, then go on to the next value.
            for (;;) {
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
                if (*p_ == open.back()) return fail_at(p_, "trailing comma");
                if (!in_list && !skip_key()) return false;
                break;
            }
        }
    }

    // A member's key and its colon inside a dropped value, the cursor on the key's first byte.
    bool skip_key() {
        if (*p_ != '"') return fail_at(p_, "key must be a string");
        if (!read_string(scratch_, Escapes::form_only)) return false;
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
        if (*p_ != ':') return fail_at(p_, "expected `:`");
        ++p_;
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string key_;
    std::string scratch_;
    std::string message_;
    std::size_t error_consumed_ = 0;
};

}  // namespace

Result<std::vector<DocumentRecord>> json_parse_document_record_list(std::string_view text) {
    Reader reader(text);
    std::vector<DocumentRecord> records;
    // Room for as many records as a registry of typical records would hold: growing a large list
    // by doubling copies it over and over, while room that stays unused is never touched.
    records.reserve(std::min(text.size() / kTypicalRecordBytes, kMostRecordsReserved));
    if (!reader.read_list(records)) return fail(reader.error_text());
    return records;
}

Result<DocumentRecord> read_document_record(std::string_view text) {
    Reader reader(text);
    DocumentRecord record;
    if (!reader.read_single(record)) return fail(reader.error_text());
    return record;
}

}  // namespace kestrawind::workspace
