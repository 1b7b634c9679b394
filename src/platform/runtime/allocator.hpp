#pragma once

namespace kestrawind::platform::runtime {

// Keeps freed memory of the multi-megabyte buffers that answers, registries and uploads use
// inside the process instead of handing it back to the system after every command: fresh pages
// cost more than the work done in them. Called once at process start.
void tune_allocator();

// Hands the free memory the allocator keeps back to the system: after a large amount was freed
// that is not about to be needed again (what a page left behind, say).
void release_free_memory();

}  // namespace kestrawind::platform::runtime
