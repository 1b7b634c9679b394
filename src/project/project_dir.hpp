#pragma once

#include <string>

namespace kestrawind::project {

// The working directory the process was started in (it never changes it), with the separators
// the system gives; "." when it cannot be had. Never fails.
std::string select_project_dir();

}  // namespace kestrawind::project
