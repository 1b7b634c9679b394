/*
 * Runs the driver on POSIX. run_driver builds one shell command through env and std::system, with
 * standard input and output redirected to files in a temporary folder. DriverProcess starts the
 * driver with posix_spawn and keeps its pid. Once running, wait or kill reaps the child, ended_
 * and succeeded_ are set, and later calls do not wait on that pid again.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/driver.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace kestrawind::testing {

namespace {

// Each single quote inside becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

std::vector<std::string> run_driver(
    const std::vector<std::string>& lines,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::vector<std::string>& arguments, const std::string& program) {
    TempDir dir;
    write_lines(dir.path() / "in", lines);
    std::string command = "env";
    for (const auto& [name, value] : environment) {
        // An empty value unsets the variable with env -u; any other value is set as NAME=value.
        command += value.empty() ? " -u " + quote(name) : " " + quote(name + "=" + value);
    }
    command += " " + quote(program);
    for (const auto& argument : arguments)
        command += " " + quote(argument);
    command +=
        " < " + quote((dir.path() / "in").string()) + " > " + quote((dir.path() / "out").string());
    // A nonzero status, from the shell or from the driver, answers one line that names the whole
    // command.
    if (std::system(command.c_str()) != 0) return {"driver failed: " + command};
    return split_lines(read_file(dir.path() / "out"));
}

DriverProcess::DriverProcess(const std::filesystem::path& input,
                             const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions apply in the child only: input on descriptor 0, and output, created or
    // emptied with mode 0600, on descriptor 1.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn takes a non-const argv, so the path is copied into a local array.
    char program[] = KESTRAWIND_INVOKE_PATH;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0) process_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

DriverProcess::~DriverProcess() {
    if (started() && !ended_) kill();
}

bool DriverProcess::running() {
    if (!started() || ended_) return false;
    int status = 0;
    // With WNOHANG, 0 means the child still runs; any other result ends the tracking and keeps the
    // status.
    if (::waitpid(static_cast<pid_t>(process_), &status, WNOHANG) == 0) return true;
    ended_ = true;
    succeeded_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return false;
}

bool DriverProcess::wait() {
    if (started() && !ended_) {
        int status = 0;
        ::waitpid(static_cast<pid_t>(process_), &status, 0);
        ended_ = true;
        succeeded_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return succeeded_;
}

void DriverProcess::kill() {
    if (!started() || ended_) return;
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    wait();
}

}  // namespace kestrawind::testing
