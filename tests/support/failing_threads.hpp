#pragma once

namespace kestrawind::testing {

// A test program that links kestrawind_failing_threads creates every thread through that library,
// which passes each creation on to the system except while one of these says otherwise.

// While it lives, the system refuses every new thread, on every thread of the program: creating a
// std::thread throws std::system_error (EAGAIN), as it does when the system has no room for one
// more.
class ScopedThreadCreationFailure {
  public:
    ScopedThreadCreationFailure();
    ScopedThreadCreationFailure(const ScopedThreadCreationFailure&) = delete;
    ScopedThreadCreationFailure& operator=(const ScopedThreadCreationFailure&) = delete;
    ~ScopedThreadCreationFailure();
};

// Whether a ScopedThreadCreationFailure lives: asked by each system's creation of a thread.
bool thread_creation_refused();

}  // namespace kestrawind::testing
