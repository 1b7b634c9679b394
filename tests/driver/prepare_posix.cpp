#include "driver/prepare.hpp"

namespace kestrawind::testing {

// POSIX streams are binary already, and the profile folder follows HOME.
void prepare_driver_process() {}

}  // namespace kestrawind::testing
