#pragma once

namespace kestrawind::shell {

// The program's start-up and whole life: builds the application on the window framework and
// runs its event loop on the calling (main) thread. Never returns: the process ends with 0 when
// the last window closes or exit(0) is asked for, and with 101 after a fatal start-up failure.
[[noreturn]] void run();

}  // namespace kestrawind::shell
