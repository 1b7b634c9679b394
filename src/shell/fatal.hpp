#pragma once

#include <string_view>

namespace kestrawind::shell {

// Status of a process that ended on an unrecoverable start-up failure.
inline constexpr int kFatalExitStatus = 101;

// Writes `message` to standard error and ends the process with status 101, at once.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kestrawind::shell
