/*
 * A process-wide flag that ScopedThreadCreationFailure raises for its life, read by the
 * pthread_create wrappers at each creation.
 */
#include "support/failing_threads.hpp"

#include <atomic>

namespace kestrawind::testing {
namespace {

std::atomic<bool> refused{false};

}  // namespace

ScopedThreadCreationFailure::ScopedThreadCreationFailure() {
    refused = true;
}

ScopedThreadCreationFailure::~ScopedThreadCreationFailure() {
    refused = false;
}

bool thread_creation_refused() {
    return refused.load();
}

}  // namespace kestrawind::testing
