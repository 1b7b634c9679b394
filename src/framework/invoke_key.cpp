/*
 * Makes the invocation key from 16 random bytes, written as 32 lowercase hex digits.
 */
#include <string>

#include "framework/access.hpp"
#include "platform/random/random.hpp"

namespace kestrawind::framework {

std::string make_invoke_key() {
    std::uint8_t bytes[16];
    platform::random::fill_random(bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        // High nibble first: the byte 0xA7 becomes "a7".
        key.push_back(digits[b >> 4]);
        key.push_back(digits[b & 15]);
    }
    return key;
}

}  // namespace kestrawind::framework
