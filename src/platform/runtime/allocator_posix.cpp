#include <malloc.h>

#include "platform/runtime/allocator.hpp"

namespace kestrawind::platform::runtime {

void tune_allocator() {
#ifdef M_MMAP_THRESHOLD
    // Buffers up to 64 MiB come from the heap and are reused; up to 128 MiB of free heap top is
    // kept before it is trimmed.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

void release_free_memory() {
    malloc_trim(0);
}

}  // namespace kestrawind::platform::runtime
