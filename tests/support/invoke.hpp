#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/invocation.hpp"
#include "framework/recording_app.hpp"

namespace kestrawind::testing {

// What takes an invocation: true when it will answer it, false for a name it declines.
using Dispatch = std::function<bool(framework::Invocation&)>;

// Hands one call of the page "main" to `dispatch` (the real command table unless another is
// named) and waits for its single answer, as the bridge would deliver it. A declined name is
// answered "Command NAME not found".
framework::Answer invoke_and_wait(std::string command, platform::json::Payload payload,
                                  std::shared_ptr<framework::AppHandle> app,
                                  const Dispatch& dispatch = {});

// A display-less application whose main window shows the configured page, as after start-up.
std::shared_ptr<framework::RecordingApp> app_with_main_window();

// Calls `command` with the JSON arguments `args_json` through the real command table in this
// process and waits for its answer.
framework::Answer invoke(const std::string& command, const std::string& args_json = "{}",
                         std::shared_ptr<framework::RecordingApp> app = nullptr);

}  // namespace kestrawind::testing
