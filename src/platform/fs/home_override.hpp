#pragma once

#include <filesystem>
#include <optional>

namespace kestrawind::platform::fs {

// What `override_home_dir` set: nothing when `home_dir` asks the system; otherwise its answer.
std::optional<std::optional<std::filesystem::path>> home_dir_override();

}  // namespace kestrawind::platform::fs
