#pragma once

#include <string>

namespace kestrawind::shell {

// The active suite's identifier.
std::string get_current_suite();

}  // namespace kestrawind::shell
