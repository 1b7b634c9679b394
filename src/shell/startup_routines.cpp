/*
 * Supplies setup_app's default routines: the native engine autostart and the workspace watcher
 * start.
 */
#include "project/native_engine.hpp"
#include "shell/setup.hpp"
#include "workspace/watcher.hpp"

namespace kestrawind::shell {

StartupRoutines default_startup_routines() {
    return {
        .autostart_engine = [] { project::autostart_native_engine(); },
        .start_watcher = workspace::start_watcher_on_startup,
    };
}

}  // namespace kestrawind::shell
