#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace kestrawind::platform::runtime {

// Runs `body` on a new thread with a stack of exactly `stack_size` bytes and waits for it to
// end. The thread is named `name` as far as the OS allows (it may show a shortened name).
// Fails with the OS's error text only when the thread cannot be created.
Result<void> run_on_stack_thread(const std::string& name, std::size_t stack_size,
                                 std::move_only_function<void()> body);

}  // namespace kestrawind::platform::runtime
