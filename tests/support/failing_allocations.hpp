#pragma once

#include <cstddef>

namespace kestrawind::testing {

// A test program that uses these gets the global operator new of this file's source, which
// behaves as the standard one except where one of them says otherwise.

// While it lives, every allocation of `at_least` bytes or more through operator new fails with
// std::bad_alloc, on every thread: what a process meets when memory runs out in the middle of a
// large buffer.
class ScopedAllocationFailure {
  public:
    explicit ScopedAllocationFailure(std::size_t at_least);
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
    ~ScopedAllocationFailure();
};

// While it lives, the allocations of this thread succeed `allowed` times, then one fails with
// std::bad_alloc, then they succeed again: a walk over every place where a piece of work
// allocates.
class FailingAllocationAfter {
  public:
    explicit FailingAllocationAfter(long allowed);
    FailingAllocationAfter(const FailingAllocationAfter&) = delete;
    FailingAllocationAfter& operator=(const FailingAllocationAfter&) = delete;
    ~FailingAllocationAfter();

    // Whether the failing allocation came.
    bool failed() const;
};

}  // namespace kestrawind::testing
