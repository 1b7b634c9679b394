#!/usr/bin/env bash
# The Windows stage of the test command: installs what it needs, cross-builds the windows preset
# (the system's code and platform layer, the application over the Win32 backend, every unit test and
# the headless driver) and runs its tests under wine, the application's end-to-end test among them
# (tests/win32/e2e/backend_e2e.py) and the notification-area icons' tests, each on a private virtual
# display. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine maps Windows file names to the host's through the host's locale: without a UTF-8 one (a
# container whose environment sets no LANG runs in the ASCII "C" locale) a name such as
# "näme.txt" cannot be created. The tests run under a UTF-8 locale whatever the caller's is.
export LC_ALL=C.UTF-8

bash scripts/deps-windows.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset windows

# One wine server for the whole run, and wine's own services started once with no pipe of ours:
# a server or service that the first test program started would inherit that program's output
# pipe and hold it open after it ends, so that ctest would wait out the server's idle time.
export WINEPREFIX="$PWD/build/windows/wineprefix"
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
build/windows/wine-run cmd /c exit 0 </dev/null >/dev/null 2>&1 || true

cmake --build --preset windows -j "$jobs"
# Wine now and then fails to start a program on a loaded machine (a test that ends in a tenth of a
# second without printing anything): a failed test runs once more, and fails the run only if it
# fails again.
ctest --preset windows -j "$jobs" --timeout 300 --output-on-failure --repeat until-pass:2
