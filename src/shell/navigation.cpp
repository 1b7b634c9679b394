#include "shell/navigation.hpp"

#include "shell/suites.hpp"

namespace kestrawind::shell {

std::string get_current_suite() { return current_suite(); }

}  // namespace kestrawind::shell
