#include "shell/setup.hpp"

namespace kestrawind::shell {

StartupRoutines default_startup_routines() {
    // Filled in as the engine launcher and the inbox watcher land.
    return {};
}

}  // namespace kestrawind::shell
