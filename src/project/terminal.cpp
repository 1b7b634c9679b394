#include "project/terminal.hpp"

#include <chrono>

#include "platform/process/process.hpp"
#include "platform/process/process_info.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::project {

namespace process = platform::process;

namespace {

// Output is usually valid already; then it is kept rather than copied.
std::string valid_text(std::string bytes) {
    if (platform::text::is_valid_utf8(bytes)) return bytes;
    return platform::text::to_valid_utf8(bytes);
}

}  // namespace

void TerminalResult::to_json(platform::json::Writer& w) const {
    w.begin_object();
    platform::json::write_member(w, "command", command);
    platform::json::write_member(w, "stdout", stdout_text);
    platform::json::write_member(w, "stderr", stderr_text);
    w.key("exit_code").integer(exit_code);
    w.key("duration_ms").unsigned_integer(duration_ms);
    w.end_object();
}

Result<TerminalResult> execute_terminal_command(const std::string& command,
                                                const std::string& cwd) {
    // The measured time covers the directory lookup and the process creation too.
    auto started = std::chrono::steady_clock::now();

    std::filesystem::path working_dir;
    if (cwd.empty()) {
        auto current = process::current_dir_or_error();
        if (!current) return fail(current.error().text());
        working_dir = std::move(*current);
    } else {
        working_dir = platform::fs::path_from_text(cwd);
    }

    auto interpreter = process::command_interpreter();
    process::Command spawn{std::string(interpreter.program),
                           {std::string(interpreter.option), command},
                           std::move(working_dir)};
    auto run = process::run_captured(spawn);
    if (!run) return fail(std::string(kCommandExecutionError) + run.error().text());

    auto elapsed = std::chrono::steady_clock::now() - started;
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

    TerminalResult result;
    result.command = command;
    result.stdout_text = valid_text(std::move(run->standard_output));
    result.stderr_text = valid_text(std::move(run->standard_error));
    result.exit_code = run->exit_code;
    result.duration_ms = static_cast<std::uint64_t>(milliseconds);
    return result;
}

}  // namespace kestrawind::project
