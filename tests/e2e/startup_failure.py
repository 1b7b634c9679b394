#!/usr/bin/env python3
"""A start-up that cannot build the application (here: no display to open) writes its report to
standard error and ends with status 101.

Usage: startup_failure.py PATH-TO-KESTRAWIND
"""
import os
import subprocess
import sys
import tempfile


def main():
    with tempfile.TemporaryDirectory(prefix="kestrawind-startup-") as home:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
                   XDG_CACHE_HOME=f"{home}/.cache", GDK_BACKEND="x11")
        run = subprocess.run([os.path.abspath(sys.argv[1])], env=env, cwd=home, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=60)
    stderr = run.stderr.decode(errors="replace")
    ok = run.returncode == 101 and "error while running the Kestrawind application" in stderr
    print(f"status {run.returncode}; standard error:\n{stderr}")
    print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
