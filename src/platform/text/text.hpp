#pragma once

#include <string>
#include <string_view>

namespace kestrawind::platform::text {

// Full Unicode case mapping (not only A to Z; "ß" upper-cases to "SS", a final sigma
// lower-cases to "ς"), independent of any locale. Input must be valid UTF-8.
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// Removes every character with the Unicode White_Space property from both ends.
std::string_view trim(std::string_view utf8);

// The code points of valid UTF-8 text.
std::u32string code_points(std::string_view utf8);

// Alphabetic or numeric (general categories Nd, Nl, No), in the full Unicode sense.
bool is_alphanumeric(char32_t c);

// Appends the UTF-8 encoding of the code point `c`.
void append_utf8(std::string& out, char32_t c);

// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace kestrawind::platform::text
