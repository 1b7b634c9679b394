#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdint>
#include <stdexcept>

#include "platform/random/random.hpp"

namespace kestrawind::platform::random {

void fill_random(std::span<std::uint8_t> bytes) {
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Without the OS's randomness the key would be guessable; better not to start.
        throw std::runtime_error("the operating system's random source failed");
    }
}

}  // namespace kestrawind::platform::random
