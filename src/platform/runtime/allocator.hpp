#pragma once

namespace kestrawind::platform::runtime {

// Keeps freed memory of the multi-megabyte buffers that answers, registries and uploads use
// inside the process instead of handing it back to the system after every command: fresh pages
// cost more than the work done in them. Called once at process start.
void tune_allocator();

}  // namespace kestrawind::platform::runtime
