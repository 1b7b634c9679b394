#include "project/native_engine.hpp"
#include "shell/setup.hpp"

namespace kestrawind::shell {

StartupRoutines default_startup_routines() {
    return {
        .autostart_engine = [] { project::autostart_native_engine(); },
        .start_watcher = {},  // the inbox watcher's start joins here
    };
}

}  // namespace kestrawind::shell
