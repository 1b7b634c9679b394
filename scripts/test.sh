#!/usr/bin/env bash
# The test command: installs what is missing, configures and builds the development build and
# runs every test (unit tests, the headless driver's tests and the end-to-end tests of the real
# application under a virtual display), then the Windows build's tests under wine
# (scripts/test-windows.sh; KESTRAWIND_SKIP_WINDOWS=1 leaves them out). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

# The code keeps the checked-in format (.clang-format); one version, as another may lay out alike
# code differently. Generated data (*.inc) is left as generated.
git ls-files -z 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'fuzz/*.cpp' |
  xargs -0 clang-format-14 --dry-run -Werror

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" --timeout 900 --output-on-failure

# The fuzz targets: built with clang and the sanitizers, each run briefly from its seeds. A crash,
# leak or undefined behaviour fails the run and leaves the input under build/fuzz/.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
fuzz_time=${KESTRAWIND_FUZZ_SECONDS:-60}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in registry_reader; do
  mkdir -p "$scratch/$target"
  "build/fuzz/fuzz/${target}_fuzz" -max_total_time="$fuzz_time" -dict="fuzz/$target.dict" \
    -artifact_prefix="build/fuzz/" "$scratch/$target" "fuzz/corpus/$target"
done

if [ "${KESTRAWIND_SKIP_WINDOWS:-0}" != "1" ]; then
  bash scripts/test-windows.sh
fi
