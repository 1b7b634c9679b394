/*
 * Puts a countdown and a size threshold in front of malloc for every global operator new.
 * ScopedAllocationFailure sets the threshold, shared by all threads, and FailingAllocationAfter
 * sets the countdown for its own thread. Each new form goes through allocate, and each delete form
 * calls free.
 */
#include "support/failing_allocations.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace kestrawind::testing {
namespace {

// The size from which allocations fail on any thread; the maximum means there is no threshold.
std::atomic<std::size_t> fail_from{std::numeric_limits<std::size_t>::max()};

// Allocations of this thread still allowed before one fails; negative: none fails.
thread_local long allocations_left = -1;
thread_local bool allocation_failed = false;

void* allocate(std::size_t size) {
    // Example: after FailingAllocationAfter(2), the first two allocations count 2, 1, 0 and the
    // third fails here; the reset to -1 lets later allocations succeed.
    if (allocations_left == 0) {
        allocations_left = -1;
        allocation_failed = true;
        return nullptr;
    }
    if (allocations_left > 0) --allocations_left;
    // The countdown is spent before the size check, so an allocation refused for its size still
    // uses up one allowed allocation.
    if (size >= fail_from.load(std::memory_order_relaxed)) return nullptr;
    // malloc(0) may return null, which would read as a failure; one byte keeps a zero-sized new
    // non-null.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

ScopedAllocationFailure::ScopedAllocationFailure(std::size_t at_least) {
    fail_from = at_least;
}

ScopedAllocationFailure::~ScopedAllocationFailure() {
    fail_from = std::numeric_limits<std::size_t>::max();
}

FailingAllocationAfter::FailingAllocationAfter(long allowed) {
    allocation_failed = false;
    allocations_left = allowed;
}

FailingAllocationAfter::~FailingAllocationAfter() {
    allocations_left = -1;
}

bool FailingAllocationAfter::failed() const {
    return allocation_failed;
}

}  // namespace kestrawind::testing

// Every form that the program's code and the standard library use, so that each allocation and
// its release meet the same allocator.
void* operator new(std::size_t size) {
    // A null from allocate becomes bad_alloc here; the nothrow forms pass the null on instead.
    if (void* p = kestrawind::testing::allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return kestrawind::testing::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return kestrawind::testing::allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
