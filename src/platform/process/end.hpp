#pragma once

#include <string_view>

namespace kestrawind::platform::process {

// The status of a process that ended on a failure it cannot go on from.
inline constexpr int kFatalExitStatus = 101;

// Ends the process with `status` at once: nothing is waited for (command tasks, detached
// threads), standard streams are flushed. Any thread.
[[noreturn]] void end_process(int status);

// Writes `message` and a line feed to standard error and ends the process with status 101, at
// once. Any thread.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kestrawind::platform::process
