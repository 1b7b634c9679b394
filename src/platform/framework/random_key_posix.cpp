/*
 * Makes the invoke key from 16 bytes of getrandom, looping until every byte is filled and retrying
 * on EINTR. It spells them as 32 lowercase hex digits.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "platform/framework/access.hpp"

namespace kestrawind::platform::framework {

std::string make_invoke_key() {
    std::uint8_t bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without the OS's randomness the key would be guessable; better not to start.
            throw std::runtime_error("the operating system's random source failed");
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    // Each byte gives two digits, high nibble first: 0xA7 gives "a7".
    for (auto b : bytes) {
        key.push_back(digits[b >> 4]);
        key.push_back(digits[b & 15]);
    }
    return key;
}

}  // namespace kestrawind::platform::framework
