// Every benchmark runs with the allocator set up as the application sets it up at start.
#include "platform/runtime/allocator.hpp"

namespace {

const bool tuned = [] {
    kestrawind::platform::runtime::tune_allocator();
    return true;
}();

}  // namespace
