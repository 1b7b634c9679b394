#include "platform/json/payload.hpp"

#include <simdjson.h>

#include <bit>
#include <cstring>
#include <optional>

#include "platform/json/describe.hpp"
#include "platform/json/scanner.hpp"

namespace kestrawind::platform::json {

namespace dom = simdjson::dom;

namespace {

// Whether the digits of an integer (no sign, no leading zero) name a value beyond `limit`, the
// digits of the largest magnitude that the integer types hold.
bool beyond(std::string_view digits, std::string_view limit) {
    if (digits.size() != limit.size()) return digits.size() > limit.size();
    return digits > limit;
}

// simdjson refuses a whole document when one integer lies outside the 64-bit ranges, where the
// page's own JSON turns it into a floating point number. Such digits, and only those, get a ".0"
// so they read as the floats they are; every other number keeps its own text and type. Nothing
// when no number needed it, or when the text is no JSON that could be mended this way.
std::optional<std::string> widen_big_integers(std::string_view text) {
    std::string out;
    const char* copied = text.data();
    Scanner scanner(text);
    std::string scratch;
    while (!scanner.at_end()) {
        const char c = scanner.peek();
        if (c == '"') {
            if (!scanner.read_string(scratch, Scanner::Escapes::form_only)) return std::nullopt;
            continue;
        }
        if (!scanner.at_number()) {
            scanner.seek(scanner.position() + 1);
            continue;
        }
        const char* start = scanner.position();
        bool decimal = false;
        if (!scanner.scan_number(decimal)) return std::nullopt;
        const char* digits = start + (c == '-' ? 1 : 0);
        const std::string_view magnitude(digits,
                                         static_cast<std::size_t>(scanner.position() - digits));
        if (!decimal &&
            beyond(magnitude, c == '-' ? "9223372036854775808" : "18446744073709551615")) {
            out.append(copied, scanner.position()).append(".0");
            copied = scanner.position();
        }
    }
    if (copied == text.data()) return std::nullopt;
    out.append(copied, text.data() + text.size());
    return out;
}

// Large uploads arrive as arrays of byte values inside the argument object. A DOM of ten million
// numbers costs far more than the bytes themselves, so before the DOM is built such arrays are
// read straight from the text into bytes and left in the text as "[]". Anything unusual (a value
// that is not a plain byte, malformed text) leaves the array in place, and the DOM reports it
// exactly as it would otherwise.
class ByteArrayLifter {
  public:
    explicit ByteArrayLifter(std::string_view text) : text_(text), scanner_(text) {}

    // Lifts every qualifying member of the top-level object; false when the text was left alone.
    bool lift(std::map<std::string, std::vector<std::uint8_t>>& members, std::string& rest) {
        std::vector<std::pair<const char*, const char*>> spans;  // [begin, end) of lifted arrays
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> found;
        auto& s = scanner_;
        s.skip_white_space();
        if (!s.consume('{')) return false;
        s.skip_white_space();
        if (s.consume('}')) return false;
        for (;;) {
            s.skip_white_space();
            std::string key;
            // Keys as the DOM matches them: with their escapes resolved.
            if (s.peek() != '"' || !s.read_string(key)) return false;
            s.skip_white_space();
            if (!s.consume(':')) return false;
            s.skip_white_space();
            const char* begin = s.position();
            std::vector<std::uint8_t> bytes;
            if (s.peek() == '[' && byte_array(bytes)) {
                if (bytes.size() >= kMinimumLifted) {
                    spans.emplace_back(begin, s.position());
                    found.emplace_back(std::move(key), std::move(bytes));
                }
            } else {
                s.seek(begin);
                if (!s.skip_value()) return false;
            }
            s.skip_white_space();
            if (s.consume(',')) continue;
            if (s.consume('}')) break;
            return false;
        }
        if (spans.empty()) return false;
        rest.clear();
        const char* copied = text_.data();
        for (auto [begin, end] : spans) {
            rest.append(copied, begin).append("[]");
            copied = end;
        }
        rest.append(copied, text_.data() + text_.size());
        for (auto& [key, bytes] : found)
            members.insert_or_assign(std::move(key), std::move(bytes));
        return true;
    }

  private:
    static constexpr std::size_t kMinimumLifted = 1024;

    // A whole array of integers from 0 to 255 in JSON's own number syntax, or false.
    bool byte_array(std::vector<std::uint8_t>& bytes) {
        auto& s = scanner_;
        s.consume('[');
        s.skip_white_space();
        if (s.consume(']')) return true;
        const char* p = s.position();
        const char* end = text_.data() + text_.size();
        auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
        for (;;) {
            // Up to three digits and the character after them, read as one word; JSON has no
            // leading zeros. The text is a std::string: the byte at `end` is readable (NUL).
            if (end - p < 3) return false;
            std::uint32_t word;
            std::memcpy(&word, p, 4);
            const std::uint32_t digits = word - 0x30303030u;
            // High bit set in each byte that is no digit (a borrow only reaches later bytes).
            const std::uint32_t non_digit = ((digits + 0x76767676u) | digits) & 0x80808080u;
            const unsigned length =
                non_digit == 0 ? 4 : static_cast<unsigned>(std::countr_zero(non_digit)) / 8;
            if (length == 0 || length == 4) return false;
            if (length > 1 && (digits & 0xFF) == 0) return false;
            const std::uint32_t aligned = digits << (8 * (4 - length));
            const unsigned value =
                ((aligned >> 8) & 0xFF) * 100 + ((aligned >> 16) & 0xFF) * 10 + (aligned >> 24);
            if (value > 255) return false;
            p += length;
            bytes.push_back(static_cast<std::uint8_t>(value));
            // A long array is an upload: make room for the rest at once (each byte takes at least
            // two characters of text).
            if (bytes.size() == 4096) bytes.reserve(4096 + static_cast<std::size_t>(end - p) / 2);
            if (*p == ',') {
                ++p;
                while (p != end && blank(*p))
                    ++p;
                continue;
            }
            while (p != end && blank(*p))
                ++p;
            if (p != end && *p == ',') {
                ++p;
                while (p != end && blank(*p))
                    ++p;
                continue;
            }
            if (p != end && *p == ']') {
                s.seek(p + 1);
                return true;
            }
            return false;
        }
    }

    std::string_view text_;
    Scanner scanner_;
};

std::string describe(dom::element value) {
    switch (value.type()) {
        case dom::element_type::NULL_VALUE:
            return describe_null();
        case dom::element_type::BOOL:
            return describe_boolean(bool(value));
        case dom::element_type::INT64:
            return describe_integer(int64_t(value));
        case dom::element_type::UINT64:
            return describe_unsigned(uint64_t(value));
        case dom::element_type::DOUBLE:
            return describe_float(double(value));
        case dom::element_type::STRING:
            return describe_string(std::string_view(value));
        case dom::element_type::ARRAY:
            return describe_sequence();
        case dom::element_type::OBJECT:
            return describe_map();
    }
    return describe_null();
}

// An unsigned integer of at most `max`, with the messages of the JSON reader for `expected`.
std::expected<std::uint64_t, std::string> read_unsigned(dom::element value, std::uint64_t max,
                                                        std::string_view expected) {
    switch (value.type()) {
        case dom::element_type::UINT64: {
            auto n = uint64_t(value);
            if (n > max) return std::unexpected(invalid_value(describe_unsigned(n), expected));
            return n;
        }
        case dom::element_type::INT64: {
            auto n = int64_t(value);
            if (n < 0) return std::unexpected(invalid_value(describe_integer(n), expected));
            if (std::uint64_t(n) > max) {
                return std::unexpected(invalid_value(describe_integer(n), expected));
            }
            return std::uint64_t(n);
        }
        default:
            return std::unexpected(invalid_type(describe(value), expected));
    }
}

}  // namespace

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return out;
}

constexpr std::size_t kLiftThreshold = 64 * 1024;

template <class Whole, class Piece>
Whole join(std::vector<Piece>& pieces) {
    if (pieces.size() == 1) return Whole(std::move(pieces.front()));
    std::size_t size = 0;
    for (const auto& piece : pieces)
        size += piece.size();
    Whole whole;
    whole.reserve(size);
    for (auto& piece : pieces) {
        whole.insert(whole.end(), piece.begin(), piece.end());
        piece = Piece();
    }
    return whole;
}

struct Payload::Impl {
    bool raw = false;
    BytePieces raw_pieces;
    TextPieces text_pieces;
    std::map<std::string, BytePieces> member_pieces;

    std::string text;
    std::map<std::string, std::vector<std::uint8_t>> byte_members;

    bool parsed = false;
    dom::parser parser;
    dom::element root;
    std::string parse_error;

    // The text and the byte members, whole.
    void gather() {
        if (!text_pieces.empty()) text = join<std::string>(text_pieces);
        text_pieces.clear();
        for (auto& [name, pieces] : member_pieces) {
            byte_members.insert_or_assign(name, join<std::vector<std::uint8_t>>(pieces));
        }
        member_pieces.clear();
    }

    void parse() {
        if (parsed) return;
        parsed = true;
        gather();
        if (text.size() >= kLiftThreshold) {
            std::string rest;
            if (ByteArrayLifter(text).lift(byte_members, rest)) text = std::move(rest);
        }
        auto result = parser.parse(text);
        if (result.error() == simdjson::NUMBER_ERROR) {
            if (auto widened = widen_big_integers(text)) {
                text = std::move(*widened);
                result = parser.parse(text);
            }
        }
        if (result.error()) {
            parse_error = simdjson::error_message(result.error());
            return;
        }
        root = result.value();
    }

    // The value of `key`, or the full rejection text.
    std::expected<dom::element, std::string> find(std::string_view command, std::string_view key) {
        if (raw) {
            return std::unexpected(
                invalid_args(command, key,
                             "command " + std::string(command) + " expected a value for key " +
                                 std::string(key) + " but the IPC call used a bytes payload"));
        }
        parse();
        if (!parse_error.empty()) return std::unexpected(invalid_args(command, key, parse_error));
        auto missing = [&] {
            return std::unexpected(invalid_args(
                command, key,
                "command " + std::string(command) + " missing required key " + std::string(key)));
        };
        if (root.type() != dom::element_type::OBJECT) return missing();
        auto found = dom::object(root).at_key(key);
        if (found.error()) return missing();
        return found.value();
    }
};

Payload::Payload(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Payload::Payload(Payload&&) noexcept = default;
Payload& Payload::operator=(Payload&&) noexcept = default;
Payload::~Payload() = default;

Payload Payload::from_json(std::string text,
                           std::map<std::string, std::vector<std::uint8_t>> byte_members) {
    auto impl = std::make_unique<Impl>();
    impl->text = std::move(text);
    impl->byte_members = std::move(byte_members);
    return Payload(std::move(impl));
}

Payload Payload::from_raw_bytes(std::vector<std::uint8_t> bytes) {
    BytePieces pieces;
    pieces.push_back(std::move(bytes));
    return from_raw_pieces(std::move(pieces));
}

Payload Payload::from_json_pieces(TextPieces text, std::map<std::string, BytePieces> byte_members) {
    auto impl = std::make_unique<Impl>();
    impl->text_pieces = std::move(text);
    impl->member_pieces = std::move(byte_members);
    return Payload(std::move(impl));
}

Payload Payload::from_raw_pieces(BytePieces bytes) {
    auto impl = std::make_unique<Impl>();
    impl->raw = true;
    impl->raw_pieces = std::move(bytes);
    return Payload(std::move(impl));
}

bool Payload::is_raw_bytes() const {
    return impl_->raw;
}

std::string Payload::take_json_text() {
    if (impl_->raw) return {};
    impl_->gather();
    return std::move(impl_->text);
}

Result<std::string> Payload::text(std::string_view command, std::string_view key) {
    auto value = impl_->find(command, key);
    if (!value) return fail(std::move(value.error()));
    if (value->type() != dom::element_type::STRING) {
        return fail(invalid_args(command, key, invalid_type(describe(*value), "a string")));
    }
    return std::string(std::string_view(*value));
}

Result<std::vector<std::uint8_t>> Payload::bytes(std::string_view command, std::string_view key) {
    if (!impl_->raw) {
        impl_->parse();
        auto carried = impl_->byte_members.find(std::string(key));
        if (carried != impl_->byte_members.end()) return std::move(carried->second);
    }
    auto value = impl_->find(command, key);
    if (!value) return fail(std::move(value.error()));
    if (value->type() != dom::element_type::ARRAY) {
        return fail(invalid_args(command, key, invalid_type(describe(*value), "a sequence")));
    }
    auto array = dom::array(*value);
    std::vector<std::uint8_t> out;
    out.reserve(array.size());
    for (dom::element item : array) {
        // Fast path: the common case is a small non-negative integer.
        if (item.type() == dom::element_type::INT64) {
            int64_t n = int64_t(item);
            if (n >= 0 && n <= 255) {
                out.push_back(static_cast<std::uint8_t>(n));
                continue;
            }
        }
        auto byte = read_unsigned(item, 255, "u8");
        if (!byte) return fail(invalid_args(command, key, byte.error()));
        out.push_back(static_cast<std::uint8_t>(*byte));
    }
    return out;
}

Result<std::uint64_t> Payload::unsigned_integer(std::string_view command, std::string_view key) {
    auto value = impl_->find(command, key);
    if (!value) return fail(std::move(value.error()));
    auto n = read_unsigned(*value, UINT64_MAX, "u64");
    if (!n) return fail(invalid_args(command, key, n.error()));
    return *n;
}

}  // namespace kestrawind::platform::json
