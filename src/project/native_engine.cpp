#include "project/native_engine.hpp"

#include <filesystem>

#include "platform/net/probe.hpp"
#include "platform/process/process.hpp"
#include "platform/process/process_info.hpp"

namespace kestrawind::project {

namespace process = platform::process;

namespace {

platform::fs::FsResult<void> launch(std::string script) {
    // No working directory is given: the interpreter inherits ours, where a bare script name
    // is found.
    return process::spawn_detached(
        {std::string(process::python_program()), {std::move(script)}, std::nullopt});
}

std::string script_argument() {
    auto folder = process::current_dir().value_or(std::filesystem::path());
    auto script = folder / platform::fs::path_from_text(kEngineScript);
    std::error_code error;
    // Any entry counts, a folder too; a link counts when its target exists.
    if (std::filesystem::exists(std::filesystem::status(script, error)))
        return process::path_argument(script);
    return std::string(kEngineScript);
}

}  // namespace

Result<std::string> start_native_engine() {
    if (platform::net::loopback_accepts(kEnginePort)) return std::string(kEngineAlreadyRunning);
    auto launched = launch(script_argument());
    if (!launched) {
        return fail(std::string(kCouldNotSpawnPython) + launched.error().text() +
                    std::string(kPleaseRunPython));
    }
    return std::string(kEngineLaunched);
}

void autostart_native_engine() {
    if (platform::net::loopback_accepts(kEnginePort)) return;
    (void)launch(std::string(kEngineScript));
}

}  // namespace kestrawind::project
