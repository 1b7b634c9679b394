#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrawind::platform::json {

// How a JSON value that was found is named in type and range messages:
// "null", "boolean `true`", "integer `-5`", "floating point `12.5`", "string \"a\\\"b\"",
// "sequence", "map".
std::string describe_null();
std::string describe_boolean(bool value);
std::string describe_integer(std::int64_t value);
std::string describe_unsigned(std::uint64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view value);
std::string describe_sequence();
std::string describe_map();

// The decimal digits of a float in messages, always in plain decimal (never an exponent form):
// a whole number below 1e16 in magnitude gets ".0" (12.0, -0.0); a larger one is shown with all
// its digits (1000000000000000000) and any other number in its shortest round-trip form (0.1,
// 0.0000001).
std::string format_float(double value);

// "invalid type: X, expected E" and "invalid value: X, expected E".
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

}  // namespace kestrawind::platform::json
