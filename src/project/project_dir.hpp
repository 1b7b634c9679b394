#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrawind::project {

// The working directory the process was started in (it never changes it), with the separators
// the system gives; "." when it cannot be had. Never fails.
std::string select_project_dir();

// The folder a project command starts from: `root_dir`, or the working directory when it is empty
// (failing with the system's text when that cannot be had).
Result<std::filesystem::path> project_base_dir(std::string_view root_dir);

}  // namespace kestrawind::project
