#include <malloc.h>

#include "platform/runtime/allocator.hpp"

namespace kestrawind::platform::runtime {

// The Windows heap keeps freed blocks on its own.
void tune_allocator() {}

void release_free_memory() {
    _heapmin();
}

}  // namespace kestrawind::platform::runtime
