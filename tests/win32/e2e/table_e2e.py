#!/usr/bin/env python3
"""The e2e scenarios of tests/e2e/ on the Windows build: the real kestrawind.exe under wine with
the stand-in engine, whose web views are played by a page engine in node (tests/e2e/page_engine.mjs)
that runs the backend's own document scripts and the same page runner and scenario files as the
Linux harness, against the same harness servers. A scenario runs here unless it names the
systems it runs on (`systems: ["linux"]`, with the reason beside it).

Run on a private display:
    xvfb-run -a -s "-screen 0 1600x1000x24" python3 tests/win32/e2e/table_e2e.py --build build/windows
and the shell scenarios, the program started with "--suite drovath":
    ... table_e2e.py --build build/windows --scenarios tests/e2e/shell_scenarios \
        --origins local,agent --app-arg=--suite --app-arg=drovath
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
E2E = HERE.parent.parent / "e2e"
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(E2E))

import backend_e2e  # noqa: E402
import harness  # noqa: E402


class WineWorkspace:
    """HOME as the Windows build sees it (the wine profile, C:\\users\\<name>) and where its
    files are on this machine; links the program opens go to the run's recorder."""

    system = "windows"

    def __init__(self, run, profile):
        self.run = run
        drive, rest = profile.split(":", 1)
        self.page_home = drive + ":" + rest.replace("\\", "/")
        self.home = Path(run.env["WINEPREFIX"]) / f"drive_{drive.lower()}" / rest.strip("\\").replace(
            "\\", "/")
        self.root = Path(run.work)
        self.stdout = self.root / "app.out"
        self.stderr = self.root / "app.err"

    def page_path(self, path):
        path = Path(path)
        if path.is_relative_to(self.home):
            return self.page_home + "/" + path.relative_to(self.home).as_posix()
        # Wine shows the whole of this machine's tree as drive Z:.
        return "Z:" + os.path.realpath(path)

    def app_path(self, page_path):
        return page_path.replace("/", "\\")

    def local_path(self, app_path):
        drive, rest = app_path.replace("\\", "/").split(":", 1)
        return Path(self.run.env["WINEPREFIX"]) / "dosdevices" / (drive.lower() + ":") / rest.lstrip("/")

    def app_join(self, base, name):
        return base + "\\" + name

    def listing(self, folder):
        # The order of cmd's unsorted listing, which asks the system as the program does.
        listed = subprocess.run([self.run.wine_run, "cmd", "/c", "dir", "/b", "/a",
                                 self.page_path(folder).replace("/", "\\")],
                                env=self.run.env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        return listed.stdout.decode("utf-8", "replace").splitlines()

    def opened_links(self):
        opened = Path(self.run.opened)
        return opened.read_text().splitlines() if opened.exists() else []

    def stderr_text(self):
        return self.stderr.read_text(errors="replace") if self.stderr.exists() else ""


class WineApp(harness.App):
    """The program under wine with the stand-in beside it; windows are found and closed on the
    display as on Linux."""

    def __init__(self, run, workspace, args=()):
        self.started = time.monotonic()
        self.ended_by_check = False
        self.inner = backend_e2e.App(run, args=args)
        self.cwd = self.inner.folder
        self.process = self.inner.process
        self.workspace = workspace

    def port(self):
        deadline = time.monotonic() + 120
        while not os.path.exists(self.inner.port_file):
            backend_e2e.check(self.process.poll() is None,
                              f"the program ended early ({self.process.returncode})")
            backend_e2e.check(time.monotonic() < deadline, "the stand-in never listened")
            time.sleep(0.1)
        with open(self.inner.port_file) as f:
            return int(f.read().strip())

    def stop(self):
        super().stop()
        # Kept where the harness's workspace reports them.
        for name, target in (("stdout.txt", self.workspace.stdout),
                             ("stderr.txt", self.workspace.stderr)):
            source = os.path.join(self.inner.folder, name)
            if os.path.exists(source):
                shutil.copy(source, target)


def script_of(html):
    """The text of the <script> elements of a piece of HTML."""
    return "\n".join(re.findall(r"<script>(.*?)</script>", html, re.S))


def run_table(build, folders, only, origins, timeout, keep, app_args=()):
    work = tempfile.mkdtemp(prefix="kestrawind-win32-table-")
    run = backend_e2e.Run(os.path.abspath(build), work)
    run.prepare()
    profile = subprocess.run([run.wine_run, "cmd", "/c", "echo %USERPROFILE%"], env=run.env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=120).stdout.strip()
    workspace = WineWorkspace(run, profile)
    workspace.home.mkdir(parents=True, exist_ok=True)
    failures, results, engine_log = [], {}, Path(work) / "page-engine.err"
    try:
        with harness.PortLock():
            scenarios = harness.Scenarios(folders)
            state = harness.State(scenarios, only, origins)
            state.system = "windows"
            handler = harness.make_handler(state)
            root = harness.ROOT / "examples" / "frontend"
            servers = harness.serve_frontend.serve(harness.LOCAL_PORT, root, handler)
            servers += harness.serve_frontend.serve(harness.REMOTE_PORT, root, handler)
            state.params["home"] = workspace.page_home
            state.params.update(scenarios.prepare(workspace, only))
            app = WineApp(run, workspace, app_args)
            engine = None
            state.context = harness.Context(app, workspace, None, state)
            try:
                engine = subprocess.Popen(
                    ["node", str(E2E / "page_engine.mjs"), str(app.port()),
                     harness.json.dumps({"probe": script_of(harness.EARLY_PROBE)})],
                    stdin=subprocess.DEVNULL, stderr=open(engine_log, "wb"))
                failures, results = harness.collect(state, scenarios, app, timeout)
            finally:
                state.context = None
                app.stop()
                if engine is not None and engine.poll() is None:
                    engine.kill()
                    engine.wait()
                for server in servers:
                    server.shutdown()
                    server.server_close()
    finally:
        run.end()
    for name, result in sorted(results.items()):
        mark = "ok  " if result["ok"] else "FAIL"
        print(f"{mark} {result['origin']:6} {name} ({result['ms']:.0f} ms)")
    if failures:
        print("\nFailures:")
        for failure in failures:
            print("  - " + failure)
        print("\n--- application standard error ---\n" + workspace.stderr_text())
        print("--- page engine ---\n" + (engine_log.read_text(errors="replace")
                                         if engine_log.exists() else ""))
    passed = sum(1 for r in results.values() if r["ok"])
    print(f"\ne2e (windows): {passed} passed, {len(failures)} failed")
    if keep or failures:
        print(f"temporary folder: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the Windows build folder")
    parser.add_argument("--scenarios", action="append",
                        help="a folder of scenarios (repeatable; default tests/e2e/scenarios)")
    parser.add_argument("--only", help="comma-separated scenario names")
    parser.add_argument("--origins", default=",".join(harness.ORIGINS))
    parser.add_argument("--timeout", type=float, default=180)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--app-arg", action="append", default=[], dest="app_args",
                        help="an argument for the program (repeatable; write --app-arg=-x)")
    args = parser.parse_args()
    backend_e2e.check(os.environ.get("DISPLAY"), "needs a display: run under xvfb-run -a")
    folders = [Path(f) for f in (args.scenarios or [E2E / "scenarios"])]
    only = args.only.split(",") if args.only else None
    return run_table(args.build, folders, only, args.origins.split(","), args.timeout, args.keep,
                     args.app_args)


if __name__ == "__main__":
    sys.exit(main())
