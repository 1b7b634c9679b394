#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace kestrawind::project {

inline constexpr std::string_view kCommandExecutionError = "Command execution error: ";

// Each output stream keeps at most its first 64 MiB. What follows is still read, so the command
// never stalls on a full pipe, and dropped; the kept text then ends with one line that says how
// many bytes were left out: "[N more bytes of output left out]".
inline constexpr std::size_t kKeptOutputBytes = 64 * 1024 * 1024;

// The answer of a command line whose process was started and has ended.
struct TerminalResult {
    std::string command;
    // `stdout` and `stderr` on the wire; the C library reserves those names as macros.
    std::string stdout_text;
    std::string stderr_text;
    std::int32_t exit_code = 0;
    std::uint64_t duration_ms = 0;

    void to_json(platform::json::Writer& w) const;
};

// Runs `command` through the command interpreter as one argument, in `cwd` (empty: our own
// current directory), and answers what it wrote, its exit code and how long the call took.
// A non-zero exit code is no failure. Blocks until the process has ended and both of its output
// pipes are closed; several calls may run at once. A capture that fails (no memory left) ends the
// process and answers "Command execution error: " with the system's text.
Result<TerminalResult> execute_terminal_command(const std::string& command, const std::string& cwd);

}  // namespace kestrawind::project
