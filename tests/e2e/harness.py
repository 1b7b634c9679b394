#!/usr/bin/env python3
"""End-to-end tests of the real application.

Serves the example front end on localhost:3000 (the development build's front-end origin) and a
second, remote origin on 127.0.0.1:3001, starts the application with HOME and XDG_* in a
temporary folder, lets the page run the scenarios of tests/e2e/scenarios/ and report back, runs
their native checks and finally closes the window, expecting exit status 0.

Run it inside a display and a session bus, as ctest does:
    xvfb-run -a dbus-run-session -- python3 tests/e2e/harness.py --app build/dev/kestrawind
See tests/e2e/README.md for how to add a scenario.
"""
import argparse
import fcntl
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(HERE))

import serve_frontend  # noqa: E402
import x11  # noqa: E402

try:
    import tray_watcher  # noqa: E402 - needs GObject introspection (python3-gi)
except ImportError:
    tray_watcher = None

LOCAL_PORT = 3000
REMOTE_PORT = 3001
REMOTE_ORIGIN = f"http://127.0.0.1:{REMOTE_PORT}"
# The pages that run scenarios: the main window's local page, then the remote page. Agent windows
# (pages "/desktop?...") run the scenarios of origin "agent" when a scenario opens one.
ORIGINS = ("local", "remote")

# Captured before any script of the page runs: what the page's own first script sees.
EARLY_PROBE = """<script>window.__E2E_EARLY__ = (function () {
  var api = window.__KESTRAWIND__;
  return { api: typeof api, invoke: api && typeof api.core.invoke, listen: api && typeof api.event.listen,
           shellOpen: api && api.shell && typeof api.shell.open };
})();</script>"""

REMOTE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>remote</title>
<script>window.__E2E_ORIGIN__ = "remote";</script><script src="/__e2e__/runner.js"></script>
</head><body><p>A page of another origin.</p></body></html>"""

# A page of the remote origin inside a frame of the local page: what can it reach?
FRAME_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
  var report = { api: typeof window.__KESTRAWIND__ };
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.kestrawind_ipc;
  report.handler = !!handler;
  if (handler) {
    var posted = handler.postMessage({ cmd: "get_current_suite", json: "{}" });
    report.answer = await Promise.race([
      posted.then(function (v) { return v === undefined ? "undefined" : { value: v }; },
                  function (e) { return { error: String(e) }; }),
      new Promise(function (r) { setTimeout(function () { r("pending"); }, 2000); })]);
  }
  parent.postMessage({ e2eFrame: report }, "*");
})();
</script></body></html>"""


# A frame of either origin inside a local page, probing our channel from its own world: is there a
# handler or a client here, and does a request made on its own document get any reply?
FRAME_PROBE_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
  var report = { webkit: typeof window.webkit, api: typeof window.__KESTRAWIND__ };
  report.reply = await new Promise(function (resolve) {
    document.addEventListener("kestrawind-reply", function (e) { resolve(String(e.detail)); });
    document.dispatchEvent(new CustomEvent("kestrawind-request",
                                           { detail: '1:c{"cmd":"get_current_suite"}\\n{}' }));
    setTimeout(function () { resolve("none"); }, 1500);
  });
  try { report.parentDocument = typeof parent.document.dispatchEvent; }
  catch (e) { report.parentDocument = e.name; }
  parent.postMessage({ e2eProbe: report, origin: location.origin }, "*");
})();
</script></body></html>"""

class Scenarios:
    """The scenario files and their optional native checks (<name>.py beside <name>.js)."""

    def __init__(self, folders):
        self.files = {}
        for folder in folders:
            for path in sorted(Path(folder).glob("*.js")):
                self.files[path.name] = path
        self.modules = {}

    def module_for(self, name):
        """The native side (<name>.py beside <name>.js), loaded once; or None."""
        path = self.files.get(name + ".js")
        module_path = path.with_suffix(".py") if path else None
        if not module_path or not module_path.exists():
            return None
        if name not in self.modules:
            spec = importlib.util.spec_from_file_location(f"e2e_check_{path.stem}", module_path)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            self.modules[name] = module
        return self.modules[name]

    def check_for(self, name):
        return getattr(self.module_for(name), "check", None)

    def prepare(self, workspace, only):
        """Runs the `prepare(workspace)` of every chosen scenario before the application starts;
        what each returns becomes `params[<name>]`."""
        params = {}
        for path in self.files.values():
            if only and path.stem not in only:
                continue
            prepare = getattr(self.module_for(path.stem), "prepare", None)
            if prepare:
                params[path.stem] = prepare(workspace)
        return params


class State:
    """What the pages reported, shared with the HTTP handler threads."""

    def __init__(self, scenarios, only, origins=ORIGINS):
        self.lock = threading.Condition()
        # The pages whose scenarios a run waits for.
        self.origins = tuple(origins)
        # Cross-origin isolation gives pages a fine-grained clock (benchmarks want one).
        self.isolated = False
        # Handed to every scenario as `t.params` (paths the page cannot know, for example).
        self.params = {}
        self.scenarios = scenarios
        self.only = only
        self.planned = set()
        self.declared = {}
        self.results = {}
        self.errors = []
        self.loaded = []  # (origin, url, monotonic time)
        # What native steps see (a Context), while the application runs.
        self.context = None
        # The system whose scenarios the pages run ("linux" or "windows").
        self.system = "linux"

    def reset(self):
        with self.lock:
            self.planned.clear()
            self.declared.clear()
            self.results.clear()
            self.errors.clear()
            self.loaded.clear()

    def wait(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
            return True

    def page_done(self, origin):
        names = self.declared.get(origin)
        return names is not None and all(name in self.results for name in names)

    def finished(self):
        if self.errors:
            return True
        if not set(self.origins) <= set(self.declared):
            return False
        return all(self.page_done(origin) for origin in self.declared)


def make_handler(state):
    class Handler(serve_frontend.FrontendHandler):
        # The probe runs before any script of the page; the runner after the page's head.
        inject_first = EARLY_PROBE
        inject = ('<script>window.__E2E_ORIGIN__ = '
                  'location.pathname === "/desktop" ? "agent" : "local";</script>'
                  '<script src="/__e2e__/runner.js"></script>')

        def end_headers(self):
            if state.isolated:
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
                self.send_header("Cross-Origin-Resource-Policy", "cross-origin")
            super().end_headers()

        def _send(self, status, body, kind="application/json"):
            data = body.encode("utf-8") if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):  # noqa: N802 - the base class's name
            url = urllib.parse.urlsplit(self.path)
            if not url.path.startswith("/__e2e__/"):
                return super().do_GET()
            query = urllib.parse.parse_qs(url.query)
            name = url.path[len("/__e2e__/"):]
            if name == "runner.js":
                return self._send(200, (HERE / "runner.js").read_bytes(), "text/javascript")
            if name.startswith("file/"):
                path = state.scenarios.files.get(name[len("file/"):])
                if not path:
                    return self._send(404, "no such scenario file", "text/plain")
                return self._send(200, path.read_bytes(), "text/javascript")
            if name == "plan":
                origin = query.get("origin", ["local"])[0]
                with state.lock:
                    run = origin not in state.planned
                    state.planned.add(origin)
                next_page = (f"{REMOTE_ORIGIN}/__e2e__/remote.html"
                             if origin == "local" and "remote" in state.origins else None)
                return self._send(200, json.dumps({
                    "run": run, "files": sorted(state.scenarios.files), "only": state.only,
                    "system": state.system,
                    "next": next_page, "params": state.params}))
            if name == "done":
                origin = query.get("origin", ["local"])[0]
                with state.lock:
                    done = state.page_done(origin)
                return self._send(200, json.dumps({"done": done}))
            if name == "pages":
                with state.lock:
                    pages = [url for _, url, _ in state.loaded]
                return self._send(200, json.dumps(pages))
            if name == "remote.html":
                return self._send(200, REMOTE_PAGE, "text/html; charset=utf-8")
            if name == "frame.html":
                return self._send(200, FRAME_PAGE, "text/html; charset=utf-8")
            if name == "frame-probe.html":
                return self._send(200, FRAME_PROBE_PAGE, "text/html; charset=utf-8")
            return self._send(404, "not found", "text/plain")

        def native_step(self, body):
            # A step of the scenario file's native side, run while the page waits for it:
            # `def <step>(context, args)` in the .py beside the scenario's .js.
            module = state.scenarios.module_for(str(body.get("file", "")).removesuffix(".js"))
            step = getattr(module, body.get("step", ""), None) if module else None
            if not callable(step) or state.context is None:
                return self._send(200, json.dumps({"error": f"no native step {body.get('step')!r} "
                                                            f"beside {body.get('file')!r}"}))
            try:
                value = step(state.context, body.get("args"))
            except Exception as error:  # noqa: BLE001 - reported to the page as its failure
                return self._send(200, json.dumps({"error": f"{type(error).__name__}: {error}"}))
            return self._send(200, json.dumps({"value": value}))

        def do_POST(self):  # noqa: N802
            length = int(self.headers.get("Content-Length", "0"))
            body = json.loads(self.rfile.read(length) or b"{}")
            name = urllib.parse.urlsplit(self.path).path[len("/__e2e__/"):]
            if name == "native":
                return self.native_step(body)
            with state.lock:
                if name == "loaded":
                    state.loaded.append((body.get("origin"), body.get("url"), time.monotonic()))
                elif name == "declare":
                    state.declared[body["origin"]] = body["names"]
                elif name == "result":
                    state.results[body["name"]] = body
                elif name == "error":
                    state.errors.append(body)
                state.lock.notify_all()
            self._send(200, "{}")

    return Handler


class Workspace:
    """A temporary HOME with XDG folders, and a recorder as the desktop's handler of web, mail and
    phone links, so that opening a link records it instead of starting a browser."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="kestrawind-e2e-"))
        self.home = self.root / "home"
        self.opened = self.root / "opened.txt"
        self.stdout = self.root / "app.out"
        self.stderr = self.root / "app.err"
        config = self.home / ".config"
        data = self.home / ".local" / "share"
        for folder in (config, data / "applications", self.home / ".cache", self.root / "run"):
            folder.mkdir(parents=True, exist_ok=True)
        os.chmod(self.root / "run", 0o700)
        recorder = self.root / "record-open"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        recorder.chmod(0o755)
        schemes = ["http", "https", "mailto", "tel"]
        (data / "applications" / "kestrawind-e2e-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Link recorder\n"
            f"Exec={recorder} %u\nNoDisplay=true\n"
            "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
        (config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join(f"x-scheme-handler/{s}=kestrawind-e2e-recorder.desktop\n" for s in schemes))
        self.env = dict(os.environ)
        self.env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(config),
            "XDG_DATA_HOME": str(data),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.root / "run"),
            "KESTRAWIND_DEBUG_CONSOLE": "1",
        })
        for name in ("KESTRAWIND_SUITE",):
            self.env.pop(name, None)

    # Where a scenario runs: paths handed to pages are the application's own, which on another
    # system (the Windows build under wine) are not the ones this script opens.
    system = "linux"

    @property
    def page_home(self):
        """HOME as the application hands it to pages."""
        return str(self.home)

    def page_path(self, path):
        """A file of this machine as the application names it to pages."""
        return str(path)

    def app_path(self, page_path):
        """A path the application handed to the page, in the form the application keeps in its
        own records (a document's filepath)."""
        return page_path

    def local_path(self, app_path):
        """Where a path the application names is on this machine."""
        return Path(app_path)

    def app_join(self, base, name):
        """A name joined to a path by the application's system (its own separator)."""
        return base + "/" + name

    def listing(self, folder):
        """The names in a folder of this machine, in the order the application's system lists
        them."""
        return os.listdir(folder)

    def opened_links(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def stderr_text(self):
        return self.stderr.read_text(errors="replace") if self.stderr.exists() else ""

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class App:
    def __init__(self, program, workspace, extra_env=None, args=()):
        env = dict(workspace.env)
        env.update(extra_env or {})
        self.started = time.monotonic()
        # Set by a native check that has ended the application itself (and checked its status).
        self.ended_by_check = False
        # The application's working directory on this machine.
        self.cwd = workspace.root
        self.process = subprocess.Popen(
            [program, *args], env=env, stdin=subprocess.DEVNULL, cwd=self.cwd,
            stdout=open(workspace.stdout, "ab"), stderr=open(workspace.stderr, "ab"))

    def windows(self):
        display = x11.Display()
        try:
            return display.windows()
        finally:
            display.close()

    def close_window(self, window):
        display = x11.Display()
        try:
            display.close_window(window)
        finally:
            display.close()

    def _on_display(self, action, *args):
        display = x11.Display()
        try:
            return getattr(display, action)(*args)
        finally:
            display.close()

    def popups(self):
        return self._on_display("popups")

    def hide_window(self, window):
        self._on_display("hide_window", window)

    def minimise_window(self, window):
        """Needs the window-manager stand-in (--window-manager)."""
        self._on_display("minimise_window", window)

    def restore_window(self, window):
        self._on_display("restore_window", window)

    def close_all_windows(self):
        display = x11.Display()
        try:
            for window, _, _, _ in display.windows():
                display.close_window(window)
        finally:
            display.close()

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class PortLock:
    """Other e2e runs on this machine use the same ports: take turns."""

    def __init__(self):
        self.file = open(os.path.join(tempfile.gettempdir(), "kestrawind-e2e-ports.lock"), "w")

    def __enter__(self):
        fcntl.flock(self.file, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.file, fcntl.LOCK_UN)


class Session:
    """Servers for both origins, started once; the application can be started many times."""

    def __init__(self, program, folders, only=None, origins=ORIGINS, window_manager=False):
        self.program = str(Path(program).resolve())
        self.scenarios = Scenarios(folders)
        self.state = State(self.scenarios, only, origins)
        handler = make_handler(self.state)
        root = ROOT / "examples" / "frontend"
        self.servers = serve_frontend.serve(LOCAL_PORT, root, handler)
        self.servers += serve_frontend.serve(REMOTE_PORT, root, handler)
        # The notification area, on the session bus the application will use.
        self.tray = tray_watcher.TrayWatcher() if tray_watcher else None
        self.window_manager = x11.WindowManagerClaim() if window_manager else None

    def close(self):
        if self.window_manager:
            self.window_manager.close()
        if self.tray:
            self.tray.stop()
        for server in self.servers:
            server.shutdown()
            server.server_close()


def close_one_by_one(app, failures):
    """Closes the windows in the order they were made, as a window manager's close button does:
    the process must go on until the last one closes, then end with status 0."""
    windows = sorted(window for window, _, _, _ in app.windows())
    for number, window in enumerate(windows, 1):
        app.close_window(window)
        if number == len(windows):
            break
        if app.wait(0.5) is not None:
            failures.append(f"closing window {number} of {len(windows)} ended the process "
                            f"with status {app.process.returncode}")
            return
    status = app.wait(20)
    if status is None:
        failures.append("closing the last window did not end the process")
    elif status != 0:
        failures.append(f"closing the last window ended the process with status {status}")


def run_scenarios(session, workspace, timeout, app_args=()):
    """Starts the application, waits for every scenario's report, runs the native checks,
    closes the windows. Returns (failures, results)."""
    state = session.state
    state.reset()
    state.params.setdefault("home", str(workspace.home))
    if session.tray:
        session.tray.clear()
    state.params.update(session.scenarios.prepare(workspace, state.only))
    app = App(session.program, workspace, args=app_args)
    state.context = Context(app, workspace, session.tray, state)
    try:
        return collect(state, session.scenarios, app, timeout)
    finally:
        state.context = None
        app.stop()


def collect(state, scenarios, app, timeout):
    """Waits for every scenario's report, runs the native checks and closes the windows.
    Returns (failures, results)."""
    failures = []
    if not state.wait(state.finished, timeout):
        failures.append(f"timed out after {timeout} s waiting for the page's reports "
                        f"(declared: {state.declared}, reported: {sorted(state.results)})")
    for error in state.errors:
        failures.append(f"runner error on the {error['origin']} page: {error['detail']}")
    for name, result in sorted(state.results.items()):
        if not result["ok"]:
            failures.append(f"{name} ({result['origin']}): {result['detail']}")
            continue
        check = scenarios.check_for(name)
        if check:
            try:
                check(result, state.context)
            except AssertionError as error:
                failures.append(f"{name} (native check): {error}")
            except Exception as error:  # noqa: BLE001 - a broken check fails, the run goes on
                failures.append(f"{name} (native check): {type(error).__name__}: {error}")
    if app.ended_by_check:
        pass
    elif app.process.poll() is not None:
        failures.append(f"the application ended early with status {app.process.returncode}")
    else:
        close_one_by_one(app, failures)
    return failures, dict(state.results)


class Context:
    """What a native check sees."""

    def __init__(self, app, workspace, tray=None, state=None):
        self.state = state
        self.app = app
        self.workspace = workspace
        # The notification-area stand-in (tray_watcher.TrayWatcher), or None without python3-gi.
        self.tray = tray

    def stderr_text(self):
        return self.workspace.stderr_text()

    @staticmethod
    def wait_for(condition, what, timeout=10):
        """Waits until `condition()` holds; fails with `what` after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting until {what}")
            time.sleep(0.05)

    def opened_links(self, expected_count=0, timeout=5.0):
        deadline = time.monotonic() + timeout
        while len(self.workspace.opened_links()) < expected_count and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.workspace.opened_links()

    def windows(self):
        return self.app.windows()

    def popups(self):
        """Mapped windows that bypass the window manager (open menus)."""
        return self.app.popups()

    def on_display(self, action, *args):
        """Runs the `x11.Display` method `action` on a connection of its own."""
        return self.app._on_display(action, *args)

    def loaded_pages(self):
        """(origin, URL, time) of every page that loaded the runner, in order."""
        with self.state.lock:
            return list(self.state.loaded)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the kestrawind executable")
    parser.add_argument("--only", help="comma-separated scenario names")
    parser.add_argument("--scenarios", default=str(HERE / "scenarios"),
                        help="the folder of the scenarios to run")
    parser.add_argument("--origins", default=",".join(ORIGINS),
                        help="comma-separated pages whose scenarios the run waits for")
    parser.add_argument("--window-manager", action="store_true",
                        help="announce a window manager, so that windows can be minimised")
    parser.add_argument("--app-arg", action="append", default=[], dest="app_args",
                        help="an argument for the application (repeatable; write --app-arg=-x)")
    parser.add_argument("--timeout", type=float, default=90)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()

    only = args.only.split(",") if args.only else None
    workspace = Workspace()
    with PortLock():
        session = Session(args.app, [Path(args.scenarios)], only, args.origins.split(","),
                          args.window_manager)
        try:
            started = time.monotonic()
            failures, results = run_scenarios(session, workspace, args.timeout, args.app_args)
        finally:
            session.close()
    for name, result in sorted(results.items()):
        mark = "ok  " if result["ok"] else "FAIL"
        print(f"{mark} {result['origin']:6} {name} ({result['ms']:.0f} ms)")
    elapsed = time.monotonic() - started
    if failures:
        print("\nFailures:")
        for failure in failures:
            print("  - " + failure)
        print("\n--- application standard output ---\n" + (
            workspace.stdout.read_text(errors="replace") if workspace.stdout.exists() else ""))
        print("--- application standard error ---\n" + workspace.stderr_text())
    passed = sum(1 for r in results.values() if r["ok"])
    print(f"\ne2e: {passed} passed, {len(failures)} failed in {elapsed:.1f} s")
    if args.keep or failures:
        print(f"temporary folder: {workspace.root}")
    else:
        workspace.remove()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
