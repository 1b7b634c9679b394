#include "platform/json/payload.hpp"

#include <simdjson.h>

#include <optional>

#include "platform/json/describe.hpp"

namespace kestrawind::platform::json {

namespace dom = simdjson::dom;

namespace {

// simdjson refuses integers outside the 64-bit ranges, where the page's own JSON turns them into
// floating point numbers. Such digits get a ".0" so they read as the floats they are.
std::optional<std::string> widen_big_integers(std::string_view text) {
    std::string out;
    bool changed = false;
    bool in_string = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (in_string) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size()) {
                out.push_back(text[++i]);
            } else if (c == '"') {
                in_string = false;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = true;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t start = i;
            if (c == '-') ++i;
            std::size_t digits_start = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            bool plain = i == text.size() || (text[i] != '.' && text[i] != 'e' && text[i] != 'E');
            std::size_t digits = i - digits_start;
            out.append(text.substr(start, i - start));
            if (plain && digits >= 19) {
                out.append(".0");
                changed = true;
            }
            continue;
        }
        out.push_back(c);
        ++i;
    }
    if (!changed) return std::nullopt;
    return out;
}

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

struct Payload::Impl {
    bool raw = false;
    std::vector<std::uint8_t> raw_bytes;
    std::string text;
    std::map<std::string, std::vector<std::uint8_t>> byte_members;

    bool parsed = false;
    dom::parser parser;
    dom::element root;
    std::string parse_error;

    void parse() {
        if (parsed) return;
        parsed = true;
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
            return std::unexpected(invalid_args(
                command, key,
                "command " + std::string(command) + " expected a value for key " +
                    std::string(key) + " but the IPC call used a bytes payload"));
        }
        parse();
        if (!parse_error.empty()) return std::unexpected(invalid_args(command, key, parse_error));
        auto missing = [&] {
            return std::unexpected(
                invalid_args(command, key,
                             "command " + std::string(command) + " missing required key " +
                                 std::string(key)));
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
    auto impl = std::make_unique<Impl>();
    impl->raw = true;
    impl->raw_bytes = std::move(bytes);
    return Payload(std::move(impl));
}

bool Payload::is_raw_bytes() const { return impl_->raw; }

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
