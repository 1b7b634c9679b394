#!/usr/bin/env bash
# The test command: installs what is missing, configures and builds the development build and
# runs every test (unit tests, the headless driver's tests and the end-to-end tests of the real
# application under a virtual display), then the Windows build's tests under wine
# (scripts/test-windows.sh; KESTRAWIND_SKIP_WINDOWS=1 leaves them out). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" --timeout 900

if [ "${KESTRAWIND_SKIP_WINDOWS:-0}" != "1" ]; then
  bash scripts/test-windows.sh
fi
