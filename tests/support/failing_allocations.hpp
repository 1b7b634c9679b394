#pragma once

#include <cstddef>

namespace kestrawind::testing {

// While it lives, every allocation of `at_least` bytes or more through operator new fails with
// std::bad_alloc, on every thread: what a process meets when memory runs out in the middle of a
// large buffer. A test program that uses it gets the global operator new of this file's source,
// which behaves as the standard one otherwise.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(std::size_t at_least);
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
    ~ScopedAllocationFailure();
};

}  // namespace kestrawind::testing
