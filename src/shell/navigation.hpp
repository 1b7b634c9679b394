#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/app_handle.hpp"
#include "platform/result.hpp"

namespace kestrawind::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

// The active suite's identifier.
std::string get_current_suite();

// Gives the main window the suite's title, then moves its page to the suite's route. False when
// the main window is gone. Does not change the active suite.
bool navigate_to_suite(framework::AppHandle& app, std::string_view suite);

// Focuses the agent window of `skill_id`, or opens it. A label the framework refuses (characters
// outside its set, or taken by a racing call) is answered with the framework's error text.
Result<std::nullptr_t> spawn_agent(framework::AppHandle& app, const std::string& skill_id,
                                   const std::string& name);

}  // namespace kestrawind::shell
