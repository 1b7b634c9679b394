#!/usr/bin/env bash
# The run command. Installs what is missing, builds the development build, serves the example
# front end on http://localhost:3000/ and starts the workstation.
#
# With a display the workstation runs until its last window closes. Without one (no DISPLAY) it
# runs under a virtual display with a notification area, with its home folder in a temporary
# folder; it drops a file into the halvane inbox, saves a screenshot of the screen (the main
# window with the inbox event, and the two tray icons), prints its path and ends; with --keep it
# stays running (stop it with Ctrl-C).
#
# Usage: bash scripts/run.sh [--keep] [-- workstation arguments, e.g. --suite drovath]
set -euo pipefail
cd "$(dirname "$0")/.."

keep=0
launch=0
app_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --launch) launch=1 ;;  # internal: the part that runs inside the virtual display
    --) shift; app_args=("$@"); break ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

app=build/dev/kestrawind
port=3000

start_frontend() {
  if python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.5); sys.exit(s.connect_ex(('127.0.0.1', $port)) != 0)"; then
    echo "run.sh: something already serves port $port; using it as the front end"
    server_pid=""
    return
  fi
  python3 scripts/serve_frontend.py --port "$port" --ready-file "$ready" &
  server_pid=$!
}

stop() {
  if [ -n "${tray_pid:-}" ] && kill -0 "$tray_pid" 2>/dev/null; then kill "$tray_pid" 2>/dev/null || true; fi
  if [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "${server_pid:-}" ] && kill -0 "$server_pid" 2>/dev/null; then kill "$server_pid" 2>/dev/null || true; fi
  # The screenshot run's folder, its home included, goes with it.
  if [ "$launch" = 1 ] && [ "$keep" = 0 ] && [ -n "${work:-}" ]; then
    wait 2>/dev/null || true
    rm -rf "$work"
  fi
}

if [ "$launch" = 0 ]; then
  bash scripts/deps.sh
  cmake --preset dev
  cmake --build --preset dev -j "$(nproc 2>/dev/null || echo 2)"
  if [ -z "${DISPLAY:-}" ]; then
    flags=(--launch)
    if [ "$keep" = 1 ]; then flags+=(--keep); fi
    exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
      bash "$0" "${flags[@]}" -- "${app_args[@]}"
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrawind-run-XXXXXX")
ready="$work/frontend-ready"
trap stop EXIT INT TERM
start_frontend

# On the virtual display: a notification area at the bottom right, where the two tray icons show.
if [ "$launch" = 1 ] && command -v trayer >/dev/null; then
  trayer --edge bottom --align right --widthtype request --height 36 --SetDockType true \
    --transparent false --tint 0xdddddd &
  tray_pid=$!
fi

if [ "$launch" = 0 ] || [ "$keep" = 1 ]; then
  # A real display, or asked to keep running: the workstation runs until it ends.
  "$app" "${app_args[@]}" &
  app_pid=$!
  wait "$app_pid" || status=$?
  exit "${status:-0}"
fi

# A home of its own: the screenshot run leaves nothing in the user's folders.
export HOME="$work/home"
mkdir -p "$HOME"
"$app" "${app_args[@]}" 2> "$work/kestrawind.err" &
app_pid=$!
# The page has loaded once the server has handed out its script; give it a moment to paint.
for tick in $(seq 1 300); do
  if [ -s "$ready" ] || { [ -z "$server_pid" ] && [ "$tick" -ge 30 ]; }; then break; fi
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "run.sh: the workstation ended early:" >&2
    cat "$work/kestrawind.err" >&2
    exit 1
  fi
  sleep 0.1
done
sleep 1
# A new file in an inbox: the watcher reports it to the page within about two seconds.
inbox="$HOME/.kestrawind/workspaces/halvane/inbox"
mkdir -p "$inbox"
echo "A note dropped into the inbox." > "$inbox/welcome.txt"
sleep 3
mkdir -p build/dev/screenshots
shot="$PWD/build/dev/screenshots/main-window.png"
import -window root "$shot"
echo "Screenshot of the main window and the tray icons: $shot"
