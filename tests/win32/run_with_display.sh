#!/bin/sh
# Runs a test program under wine on a private virtual display: wine opens real windows only with
# a display, and only in a wine server started with one, so the program gets a prefix (and server)
# of its own, ended afterwards.
# Usage: run_with_display.sh <wine-run> <prefix> <program> [arguments...]
wine_run=$1
prefix=$2
shift 2
export KESTRAWIND_WINEPREFIX="$prefix"
exec xvfb-run -a sh -c '
  "$0" "$@"
  status=$?
  WINEPREFIX="$KESTRAWIND_WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null
  exit $status' "$wine_run" "$@"
