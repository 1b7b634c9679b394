#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "platform/random/random.hpp"

namespace kestrawind::platform::random {

void fill_random(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without the OS's randomness the key would be guessable; better not to start.
            throw std::runtime_error("the operating system's random source failed");
        }
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace kestrawind::platform::random
