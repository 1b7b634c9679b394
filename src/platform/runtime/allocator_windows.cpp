#include "platform/runtime/allocator.hpp"

namespace kestrawind::platform::runtime {

// The Windows heap keeps freed blocks on its own.
void tune_allocator() {}

}  // namespace kestrawind::platform::runtime
