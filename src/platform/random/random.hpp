#pragma once

#include <cstdint>
#include <span>

namespace kestrawind::platform::random {

// Fills `bytes` from the operating system's random source; throws when it fails, since a secret
// made without it would be guessable.
void fill_random(std::span<std::uint8_t> bytes);

}  // namespace kestrawind::platform::random
