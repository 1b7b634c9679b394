/*
 * Builds the phrases that name a found JSON value in type and range messages, and the two frames
 * that pair such a phrase with what was expected. Every float phrase goes through format_float, so
 * each float in a message has the same plain-decimal form.
 */
#include "platform/json/describe.hpp"

#include <charconv>
#include <cmath>

namespace kestrawind::platform::json {

std::string describe_null() {
    return "null";
}

std::string describe_boolean(bool value) {
    return value ? "boolean `true`" : "boolean `false`";
}

std::string describe_integer(std::int64_t value) {
    return "integer `" + std::to_string(value) + "`";
}

std::string describe_unsigned(std::uint64_t value) {
    return "integer `" + std::to_string(value) + "`";
}

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Plain decimal digits, never an exponent: the largest double takes 309 digits before the
    // point, the smallest one 324 after it.
    char buffer[400];
    // With chars_format::fixed and no precision, to_chars writes the shortest digits that read
    // back as the same double, still without an exponent: 0.1 stays 0.1 and 1e-7 becomes
    // 0.0000001.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string out(buffer, end);
    // Without the suffix a whole float such as 12.0 would print as 12, which reads like an
    // integer; -0.0 also passes the test and becomes "-0.0". From 1e16 up the bare digits stay, so
    // 1e18 prints as 1000000000000000000.
    if (std::trunc(value) == value && std::fabs(value) < 1e16) out += ".0";
    return out;
}

std::string describe_float(double value) {
    return "floating point `" + format_float(value) + "`";
}

std::string describe_string(std::string_view value) {
    std::string out = "string \"";
    out.reserve(value.size() + 10);
    for (char c : value) {
        // Only the quote and the backslash get a backslash, so a"b becomes string "a\"b"; control
        // characters and other bytes are copied as they are.
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string describe_sequence() {
    return "sequence";
}

std::string describe_map() {
    return "map";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    std::string out = "invalid type: ";
    out.append(found).append(", expected ").append(expected);
    return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    std::string out = "invalid value: ";
    out.append(found).append(", expected ").append(expected);
    return out;
}

}  // namespace kestrawind::platform::json
