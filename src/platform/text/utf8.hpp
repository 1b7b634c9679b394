#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrawind::platform::text {

// One code point of `bytes` starting at `i`, or -1 for an ill-formed sequence; `next` is then set
// past the maximal ill-formed subpart, which is what the Unicode standard recommends replacing by
// one U+FFFD. Used inside the text module only.
std::int32_t decode_utf8(std::string_view bytes, std::size_t i, std::size_t& next);

}  // namespace kestrawind::platform::text
