#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrawind::testing {

// One line of the driver's input: a call of `command` with these text arguments.
std::string driver_line(const std::string& command,
                        const std::vector<std::pair<std::string, std::string>>& args = {});

// A line that saves `bytes` under `filename` in the active suite's vault, from `source`.
std::string save_document_line(const std::string& filename, const std::vector<std::uint8_t>& bytes,
                               const std::string& source = "upload");

// Runs the headless driver as its own process: `lines` on its standard input, `environment`
// added to (or, with an empty value, removed from) the inherited one, `arguments` after the
// program. Returns its standard output split into lines.
std::vector<std::string> run_driver(
    const std::vector<std::string>& lines,
    const std::vector<std::pair<std::string, std::string>>& environment = {},
    const std::vector<std::string>& arguments = {},
    const std::string& program = KESTRAWIND_INVOKE_PATH);

// The headless driver as its own process, started at once and not waited for: the file `input`
// on its standard input, its answers written to the file `output`, this process's environment
// (HOME, the suite) inherited. Killed, if it still runs, when the object goes.
class DriverProcess {
  public:
    DriverProcess(const std::filesystem::path& input, const std::filesystem::path& output);
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;
    ~DriverProcess();

    bool started() const { return process_ != kNone; }
    // Whether it has not ended yet.
    bool running();
    // Waits for its end; whether it ended by itself with status 0.
    bool wait();
    // Ends it at once, as a crash would (SIGKILL, TerminateProcess), and waits for it.
    void kill();

  private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t process_ = kNone;
    bool ended_ = false;
    bool succeeded_ = false;
};

// Runs one driver per entry of `inputs`, all at the same time on this process's environment, and
// answers each one's output lines in the order of `inputs`.
std::vector<std::vector<std::string>> run_drivers_together(
    const std::vector<std::vector<std::string>>& inputs);

}  // namespace kestrawind::testing
