#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdint>
#include <stdexcept>

#include "platform/framework/access.hpp"

namespace kestrawind::platform::framework {

std::string make_invoke_key() {
    std::uint8_t bytes[16];
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Without the OS's randomness the key would be guessable; better not to start.
        throw std::runtime_error("the operating system's random source failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        key.push_back(digits[b >> 4]);
        key.push_back(digits[b & 15]);
    }
    return key;
}

}  // namespace kestrawind::platform::framework
