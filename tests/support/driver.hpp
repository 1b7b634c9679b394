#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/invocation.hpp"
#include "platform/framework/recording_app.hpp"

namespace kestrawind::testing {

// A display-less application whose main window shows the configured page, as after start-up.
std::shared_ptr<platform::framework::RecordingApp> app_with_main_window();

// Calls `command` through the real command table in this process, as the bridge would, and
// waits for its answer. A declined name is answered "Command NAME not found".
platform::framework::Answer invoke(const std::string& command, const std::string& args_json = "{}",
                                   std::shared_ptr<platform::framework::RecordingApp> app = nullptr);

// Runs the headless driver as its own process: `lines` on its standard input, `environment`
// added to (or, with an empty value, removed from) the inherited one, `arguments` after the
// program. Returns its standard output split into lines.
std::vector<std::string> run_driver(const std::vector<std::string>& lines,
                                    const std::vector<std::pair<std::string, std::string>>& environment = {},
                                    const std::vector<std::string>& arguments = {},
                                    const std::string& program = KESTRAWIND_INVOKE_PATH);

}  // namespace kestrawind::testing
