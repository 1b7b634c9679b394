#include "project/terminal.hpp"

#include <algorithm>
#include <chrono>
#include <new>
#include <string_view>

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

// How many bytes at the end of `bytes` begin a character whose rest is missing.
std::size_t cut_character(std::string_view bytes) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return byte >= 0xC2 && byte <= 0xF4 && length > back ? back : 0;
    }
    return 0;
}

// A stream's text: what it kept, then, when the bound cut it, the line that counts the rest. A
// character that the bound cut in two counts with the rest rather than showing as U+FFFD.
std::string output_text(process::CapturedOutput output) {
    if (output.left_out == 0) return valid_text(std::move(output.kept));
    auto cut = cut_character(output.kept);
    output.kept.resize(output.kept.size() - cut);
    auto text = valid_text(std::move(output.kept));
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "[" + std::to_string(output.left_out + cut) + " more bytes of output left out]\n";
    return text;
}

}  // namespace

void TerminalResult::to_json(platform::json::Writer& w) const {
    // Room for the whole answer at once: output escapes to up to six times its size, and growing
    // the answer step by step would hold the old and the new copy at once.
    constexpr std::size_t kKeysAndNumbers = 128;
    w.reserve(w.text().size() + platform::json::string_literal_size(command) +
              platform::json::string_literal_size(stdout_text) +
              platform::json::string_literal_size(stderr_text) + kKeysAndNumbers);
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
        auto current = process::current_dir();
        if (!current) return fail(current.error().text());
        working_dir = std::move(*current);
    } else {
        working_dir = platform::fs::path_from_text(cwd);
    }

    auto interpreter = process::command_interpreter();
    process::Command spawn{std::string(interpreter.program),
                           {std::string(interpreter.option), command},
                           std::move(working_dir)};
    auto run = process::run_captured(spawn, kKeptOutputBytes);
    if (!run) return fail(std::string(kCommandExecutionError) + run.error().text());

    auto elapsed = std::chrono::steady_clock::now() - started;
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

    try {
        TerminalResult result;
        result.command = command;
        result.stdout_text = output_text(std::move(run->standard_output));
        result.stderr_text = output_text(std::move(run->standard_error));
        result.exit_code = run->exit_code;
        result.duration_ms = static_cast<std::uint64_t>(milliseconds);
        return result;
    } catch (const std::bad_alloc&) {
        return fail(std::string(kCommandExecutionError) + platform::fs::out_of_memory().text());
    }
}

}  // namespace kestrawind::project
