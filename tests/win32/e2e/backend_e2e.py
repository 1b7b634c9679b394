#!/usr/bin/env python3
"""The real kestrawind.exe under wine, with the stand-in engine beside it as WebView2Loader.dll,
driven over the stand-in's loopback protocol (tests/win32/standin/README.md): the page's side is
played by this script, which reads what the backend called and answers as a page would.

Run on a private display: xvfb-run -a python3 tests/win32/e2e/backend_e2e.py --build build/windows
Each scenario starts the program afresh; the wine prefix (and the profile in it) is this run's own.
"""

import argparse
import itertools
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import x11  # noqa: E402

LOCAL = "http://localhost:3000/"
REMOTE = "http://127.0.0.1:3001/"
PROTOCOL_PAGE = "http://kestrawind.localhost/index.html"
# The configured title, which the setup hook replaces with the active suite's.
MAIN_TITLE = "Kestrawind: Halvane Tessary"
AGENT_TITLE = "Kestrawind Command Center: Writer"
PIECE = 1 << 18  # the wire's piece length (src/framework/transfer.hpp)
IDENTIFIER = "com.kestrawind.halvane"
FATAL = "error while running the Kestrawind application: "


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def equal(got, expected, what):
    if got != expected:
        raise Failure(f"{what}: expected {expected!r}, got {got!r}")


class Standin:
    """The test's end of the stand-in's control connection."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.settimeout(None)
        self.lines = []
        self.changed = threading.Condition()
        self.closed = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer = b""
        while True:
            try:
                data = self.sock.recv(1 << 16)
            except OSError:
                data = b""
            if not data:
                with self.changed:
                    self.closed = True
                    self.changed.notify_all()
                return
            buffer += data
            *complete, buffer = buffer.split(b"\n")
            with self.changed:
                for raw in complete:
                    kind, view, name, rest = raw.decode("utf-8").split(" ", 3)
                    self.lines.append((kind, int(view), name, json.loads(rest)))
                self.changed.notify_all()

    def wait(self, match, what, timeout=60, start=0):
        """The first line from `start` on for which match(kind, view, name, args) holds: its
        index and the line."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for index in range(start, len(self.lines)):
                    if match(*self.lines[index]):
                        return index, self.lines[index]
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise Failure(f"no {what} from the stand-in")
                self.changed.wait(left)

    def count(self):
        with self.changed:
            return len(self.lines)

    def calls(self, view, name):
        with self.changed:
            return [args for kind, v, n, args in self.lines
                    if kind == "call" and v == view and n == name]

    def command(self, name, view, *arguments):
        start = self.count()
        words = [json.dumps(a) if isinstance(a, str) else str(a) for a in arguments]
        self.sock.sendall((" ".join([name, str(view)] + words) + "\n").encode("utf-8"))
        _, (kind, _, _, args) = self.wait(
            lambda k, v, n, a: k in ("done", "error") and v == view and n == name,
            f"answer to {name}", start=start)
        check(kind == "done", f"the stand-in refused {name}: {args}")
        return args


class Page:
    """The page side of one view: posts messages as the transport does and reads the replies."""

    ids = itertools.count(1)

    def __init__(self, standin, view, source):
        self.standin, self.view, self.source = standin, view, source
        self.key = transport_key(standin, view)

    def post(self, text, source=None, key=True, wait=True):
        """Posts "ID:KEY" + text; the reply's text after "ID:" (None when not waiting)."""
        message_id = str(next(self.ids))
        start = self.standin.count()
        body = message_id + ":" + (self.key if key else "") + text
        delivered = self.standin.command("message", self.view, source or self.source, body)
        equal(delivered, [True], "message delivered")
        if not wait:
            return message_id, start
        prefix = message_id + ":"
        _, line = self.standin.wait(
            lambda k, v, n, a: k == "call" and v == self.view and n == "PostWebMessageAsString"
            and a[0].startswith(prefix), f"reply {message_id}", start=start)
        return line[3][0][len(prefix):]

    def raw_call(self, command, args=None, source=None):
        header = json.dumps({"cmd": command, "bytes": []}, separators=(",", ":"))
        return self.post("c" + header + "\n" + json.dumps({} if args is None else args), source)

    def invoke(self, command, args=None, source=None):
        """('ok', value) or ('error', text), pulling large answers as the page client does."""
        return self.answer(self.raw_call(command, args, source))

    def answer(self, reply):
        status, rest = reply[0], reply[1:]
        if status == "2":
            status, number, pieces = rest[0], rest[1:], []
            while True:
                piece = self.post("u" + number)
                check(piece[0] in "+=", f"a piece of a large answer: {piece[:80]!r}")
                pieces.append(piece[1:])
                if piece[0] == "=":
                    break
            rest = "".join(pieces)
        if status == "1":
            return "ok", json.loads(rest)
        if status == "t":
            return "ok", rest
        return "error", rest

    def upload(self, command, args):
        """A call longer than one piece: announced, sent in pieces, then taken."""
        text = json.dumps(args)
        header = json.dumps({"cmd": command, "bytes": [], "sizes": [len(text)]},
                            separators=(",", ":"))
        reply = self.post("a" + header)
        check(reply.startswith(">"), f"the announced call may go on: {reply[:80]!r}")
        transfer = reply[1:]
        for at in range(0, len(text), PIECE):
            equal(self.post(f"p{transfer}:0:{text[at:at + PIECE]}"), ">", "a piece taken")
        return self.answer(self.post("s" + transfer))


def transport_key(standin, view):
    _, line = standin.wait(
        lambda k, v, n, a: k == "call" and v == view and n == "AddScriptToExecuteOnDocumentCreated"
        and "chrome.webview" in (a[0] or ""), f"transport script of view {view}")
    found = re.search(r'var KEY = "([^"]*)"', line[3][0])
    check(found is not None, "the transport holds the key")
    return found.group(1)


class App:
    """One run of kestrawind.exe in a folder of its own."""

    def __init__(self, run, standin=True, args=()):
        self.run = run
        self.folder = tempfile.mkdtemp(prefix="app-", dir=run.work)
        shutil.copy(run.exe, self.folder)
        if standin:
            shutil.copy(run.standin_dll, os.path.join(self.folder, "WebView2Loader.dll"))
        self.port_file = os.path.join(self.folder, "standin-port")
        self.out = open(os.path.join(self.folder, "stdout.txt"), "w+b")
        self.err = open(os.path.join(self.folder, "stderr.txt"), "w+b")
        env = dict(run.env)
        env["KESTRAWIND_STANDIN_PORT_FILE"] = self.port_file
        self.process = subprocess.Popen(
            [run.wine_run, os.path.join(self.folder, "kestrawind.exe"), *args], env=env,
            stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err, cwd=self.folder)
        self._standin = None

    def standin(self):
        if self._standin is None:
            deadline = time.monotonic() + 120
            while not os.path.exists(self.port_file):
                check(self.process.poll() is None,
                      f"the program ended early ({self.process.returncode}): {self.stderr()}")
                check(time.monotonic() < deadline, "the stand-in never listened")
                time.sleep(0.1)
            with open(self.port_file) as f:
                self._standin = Standin(int(f.read().strip()))
        return self._standin

    def stderr(self):
        self.err.flush()
        with open(self.err.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def __enter__(self):
        return self

    def __exit__(self, *error):
        self.stop()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def wait_for(what, probe, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        got = probe()
        if got:
            return got
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


def windows_titled(display, title):
    return [w for w in display.windows() if w[1] == title]


def started_main(app):
    """The main view, once its page is loaded: (standin, page)."""
    standin = app.standin()
    standin.wait(lambda k, v, n, a: k == "event" and v == 1 and n == "NavigationCompleted",
                 "main page loaded")
    return standin, Page(standin, 1, LOCAL)


# --- Scenarios -------------------------------------------------------------------------------


def scenario_startup(run):
    with App(run) as app:
        standin, _ = started_main(app)
        index, (_, _, name, args) = standin.wait(
            lambda k, v, n, a: k == "call" and n.startswith("Create") and "Environment" in n,
            "environment creation")
        equal(name, "CreateCoreWebView2EnvironmentWithOptions", "created through the loader")
        check(args[1].replace("\\", "/").endswith("/AppData/Local/" + IDENTIFIER),
              f"user data folder named by the identifier: {args[1]}")
        # Settings.
        for setting, value in [("put_AreHostObjectsAllowed", False), ("put_IsStatusBarEnabled", False),
                               ("put_AreDevToolsEnabled", False),
                               ("put_AreDefaultContextMenusEnabled", True),
                               ("put_IsWebMessageEnabled", True)]:
            equal(standin.calls(1, setting)[-1:], [[value]], setting)
        # The page scripts, then the transport, all in place before the page is loaded.
        scripts = standin.calls(1, "AddScriptToExecuteOnDocumentCreated")
        check(len(scripts) >= 2 and "chrome.webview" in scripts[-1][0]
              and all("chrome.webview" not in s[0] for s in scripts[:-1]),
              "the transport is added last")
        check("window !== window.top" in scripts[-1][0], "the transport stays out of frames")
        navigate, _ = standin.wait(lambda k, v, n, a: k == "call" and v == 1 and n == "Navigate",
                                   "Navigate")
        added = [i for i, line in enumerate(standin.lines)
                 if line[0] == "event" and line[1] == 1 and line[2] == "ScriptAdded"]
        check(len(added) == len(scripts) and max(added) < navigate,
              "every script in place before the page is loaded")
        check(standin.calls(1, "Navigate")[0][0].startswith(LOCAL), "the front end is loaded")
        check(not any(n.startswith("add_Frame") for k, v, n, a in standin.lines if k == "call"),
              "no frame handler")
        # Size in logical units, title as the window's own text.
        equal(wait_for("bounds", lambda: standin.calls(1, "put_Bounds"))[-1], [0, 0, 1400, 900],
              "the view fills the 1400x900 client area")
        display = x11.Display()
        try:
            window = wait_for("the main window", lambda: windows_titled(display, MAIN_TITLE))[0]
            equal(window[2:], (1400, 900), "main window size")
        finally:
            display.close()
        # The framework's protocol.
        served = standin.command("resource", 1, "http://kestrawind.localhost/missing.png", 3)
        equal(served[:3], [True, 404, "Not Found"], "the protocol answers not found")
        headers = {name.lower(): value for name, value in served[3]}
        check("content-security-policy" in headers, f"with the configured policy: {headers}")
        for other in ["http://kestrawind.localhost.example/x", "http://localhost:3000/x"]:
            equal(standin.command("resource", 1, other)[:1], [False], f"not ours: {other}")


def scenario_commands(run):
    with App(run) as app:
        standin, page = started_main(app)
        equal(page.invoke("get_current_suite"), ("ok", "halvane"), "the active suite")
        status, folders = page.invoke("get_workspace_folders", {"suite": "halvane"})
        equal(status, "ok", "folders answered")
        equal(list(folders), ["suite", "inbox_dir", "output_dir"], "fields in order")
        suite = folders["inbox_dir"][:-len("/inbox")]
        check(suite.endswith("/.kestrawind/workspaces/halvane") and "\\" not in suite,
              f"the suite's folder with forward slashes: {suite}")
        equal(folders["output_dir"], suite + "/output", "output folder")
        equal(page.invoke("nope"), ("error", "Command nope not found"), "an unknown command")
        equal(page.invoke("secure_vault_set", {"key": "e2e-token"}),
              ("error", "invalid args `value` for command `secure_vault_set`: command "
               "secure_vault_set missing required key value"), "a missing argument")
        # A large upload in pieces, then the same text back as a large answer in pieces.
        content = "".join(f"line {i} ✓ \"q\"\n" for i in range(40000))
        check(len(json.dumps({"content": content})) > 2 * PIECE, "the upload needs pieces")
        status, saved = page.upload("save_workspace_output",
                                    {"suite": "halvane", "filename": "big ü.txt", "content": content})
        equal((status, saved), ("ok", folders["output_dir"] + "/big ü.txt"), "the upload saved")
        equal(page.invoke("read_document_content", {"filepath": saved}), ("ok", content),
              "the large answer")
        # A protocol page is local, as on the GTK build.
        equal(page.invoke("get_current_suite", source=PROTOCOL_PAGE), ("ok", "halvane"),
              "a page of the framework's protocol")


def scenario_access(run):
    with App(run) as app:
        standin, page = started_main(app)
        refused = ("error", "Command get_current_suite not allowed by ACL")
        equal(page.invoke("get_current_suite", source=REMOTE), refused, "a remote page")
        for source in ["http://kestrawind.localhost:3000/", "http://kestrawind.localhost.example/",
                       "http://localhost:3000@127.0.0.1:3001/"]:
            equal(page.invoke("get_current_suite", source=source), refused, f"from {source}")
        # The message's text names the local page; its real source is remote.
        claim = {"url": LOCAL, "source": LOCAL, "origin": LOCAL}
        equal(page.invoke("get_current_suite", claim, source=REMOTE), refused,
              "judged by its source, not its text")
        equal(page.answer(page.post('c{"cmd":"get_current_suite","bytes":[],"page":"' + LOCAL +
                                    '"}\n{}', source=REMOTE)), refused, "a header naming the page")
        # Without the key, or not a string: dropped, unanswered.
        silent_id, start = page.post('c{"cmd":"get_current_suite","bytes":[]}\n{}', key=False,
                                     wait=False)
        equal(standin.command("messagejson", 1, LOCAL, '{"a":1}'), [True], "a non-string message")
        equal(page.invoke("get_current_suite"), ("ok", "halvane"), "the page still answered")
        check(not any(a[0].startswith(silent_id + ":")
                      for a in standin.calls(1, "PostWebMessageAsString")),
              "a message without the key gets no reply")


def scenario_windows(run):
    """Agent windows, events to every page, a replaced page, navigation, new windows, a renderer
    that dies, and the exit status once the last window closes."""
    app = App(run)
    display = x11.Display()
    try:
        standin, main = started_main(app)
        equal(main.invoke("spawn_agent", {"skillId": "e2e-writer", "name": "Writer"}), ("ok", None),
              "spawn_agent")
        standin.wait(lambda k, v, n, a: k == "event" and v == 2 and n == "NavigationCompleted",
                     "agent page loaded")
        agent_address = standin.calls(2, "Navigate")[0][0]
        check(agent_address.startswith(LOCAL + "desktop?skill=e2e-writer"),
              f"the agent page: {agent_address}")
        equal(main.invoke("spawn_agent", {"skillId": "e2e-writer", "name": "Other"}), ("ok", None),
              "spawn_agent again")
        equal(main.invoke("plugin:window|title", {"label": "agent-e2e-writer"}),
              ("ok", AGENT_TITLE), "the agent's title")
        agent = wait_for("the agent window", lambda: windows_titled(display, AGENT_TITLE))
        equal(len(agent), 1, "one agent window")
        equal(agent[0][2:], (1050, 800), "agent window size")
        equal(standin.calls(2, "put_Bounds")[-1], [0, 0, 1050, 800], "agent view bounds")
        check(not any(v == 3 for k, v, n, a in standin.lines), "no second agent view")

        # Events reach every listening page.
        agent_page = Page(standin, 2, agent_address)
        target = {"kind": "Any"}
        for page in (main, agent_page):
            status, _ = page.invoke("plugin:event|listen",
                                    {"event": "e2e-ping", "target": target, "handler": 1})
            equal(status, "ok", "listen")
        before = {view: len(standin.calls(view, "ExecuteScript")) for view in (1, 2)}
        equal(main.invoke("plugin:event|emit", {"event": "e2e-ping", "payload": {"n": 1}}),
              ("ok", None), "emit")
        for view in (1, 2):
            wait_for(f"the event in view {view}", lambda view=view: any(
                "e2e-ping" in a[0] for a in standin.calls(view, "ExecuteScript")[before[view]:]))

        # A new document in the agent's view: its listeners are gone with the old page.
        equal(standin.command("navigate", 2, LOCAL + "desktop?skill=other"), [False], "navigated")
        count = len(standin.calls(2, "ExecuteScript"))
        equal(main.invoke("plugin:event|emit", {"event": "e2e-ping", "payload": 2}), ("ok", None),
              "emit again")
        wait_for("the event in main", lambda: sum(
            "e2e-ping" in a[0] for a in standin.calls(1, "ExecuteScript")) >= 2)
        time.sleep(0.5)
        equal(len(standin.calls(2, "ExecuteScript")), count, "nothing for the replaced page")

        # navigate_to_suite: the main window's title and page.
        equal(main.invoke("navigate_to_suite", {"suite": "wenmir-caskel"}), ("ok", True),
              "navigate_to_suite")
        wait_for("the script", lambda: any("/wenmir-caskel/workspace" in a[0]
                                           for a in standin.calls(1, "ExecuteScript")))
        wait_for("the new title", lambda: windows_titled(display, "Kestrawind: Wenmir Caskel"))

        # window.open / target=_blank: handled, never an engine window, to the shell's open path.
        equal(standin.command("newwindow", 1, "https://example.com/e2e-open"), [True, False],
              "a new window handled")
        wait_for("the opened address", lambda: os.path.exists(run.opened) and
                 "https://example.com/e2e-open" in open(run.opened).read(), timeout=60)
        equal(standin.command("newwindow", 1, "file:///C:/windows/win.ini"), [True, False],
              "a refused target is handled too")
        wait_for("the refusal", lambda: "file:///C:/windows/win.ini" in app.stderr())

        # A renderer that dies: said on standard error, and the page loads again.
        reloads = len(standin.calls(1, "Reload"))
        equal(standin.command("crash", 1), [], "crash")
        wait_for("reload", lambda: len(standin.calls(1, "Reload")) > reloads)
        check("process failed" in app.stderr(), f"reported: {app.stderr()}")

        # Closing: the agent first (the program goes on), then the main window (status 0).
        display.close_window(agent[0][0])
        standin.wait(lambda k, v, n, a: k == "call" and v == 2 and n == "Close", "agent closed")
        time.sleep(1)
        check(app.process.poll() is None, "the program goes on with its main window")
        display.close_window(windows_titled(display, "Kestrawind: Wenmir Caskel")[0][0])
        equal(app.wait(), 0, "exit status when the last window closed")
    finally:
        display.close()
        app.stop()


def scenario_no_runtime(run):
    app = App(run, standin=False)
    status = app.wait()
    err = app.stderr()
    equal(status, 101, "exit status without a runtime")
    check(FATAL in err, f"the report: {err}")
    check("WebView2 Runtime is not installed" in err and "WebView2Loader.dll" in err
          and "https://developer.microsoft.com/microsoft-edge/webview2/" in err,
          f"what is missing and where to get it: {err}")


class Tray:
    """A notification area that embeds its icons' windows (XEmbed) on the private display, and the
    desktop's side of the program's icons: real clicks on the docked icon windows through XTest,
    and what only another program of the wine server can do (tests/win32/e2e/tray_probe.cpp)."""

    def __init__(self, run, display):
        self.run, self.display = run, display
        check(shutil.which("trayer") is not None, "trayer is missing: run scripts/deps.sh")
        self.area = subprocess.Popen(
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
             "--height", "36", "--SetDockType", "true"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.area.terminate()
        self.area.wait(10)

    def probe(self, *arguments):
        done = subprocess.run([self.run.wine_run, self.run.tray_probe, *arguments],
                              env=self.run.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        return done.stdout.decode("utf-8", "replace").strip()

    def icons(self, count):
        """The docked icons, once there are `count` of them and they stay in place."""
        def settled():
            first = self.display.embedded()
            if len(first) != count:
                return None
            time.sleep(0.2)
            return [first] if self.display.embedded() == first else None
        return wait_for(f"{count} icons in the notification area", settled)[0]

    def menus(self):
        return self.display.popups()

    def click(self, icon, button):
        x, y, width, height = icon
        self.display.click(x + width // 2, y + height // 2, button)

    def menu_from(self, icon, button, within):
        """Clicks the icon: the menu window that opened within `within` seconds, or None."""
        before = set(self.menus())
        self.click(icon, button)
        deadline = time.monotonic() + within
        while True:
            opened = [w for w in self.menus() if w not in before]
            if opened:
                return opened[0]
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)

    def open_menu(self, icon):
        menu = self.menu_from(icon, 3, 30)
        check(menu is not None, f"a right click on {icon} opened no menu")
        return menu

    def choose(self, menu, number, of):
        """Clicks the `number`th of the `of` items of an open menu (from 1)."""
        x, y, width, height = self.display.place(menu)
        self.display.click(x + width // 2, y + height * (2 * number - 1) // (2 * of), 1)
        wait_for("the menu has closed", lambda: menu not in self.menus())

    def dismiss(self, menu):
        """Closes an open menu without a choice: a click away from it."""
        x, y, _, _ = self.display.place(menu)
        self.display.click(max(x - 200, 5), max(y - 200, 5), 1)
        wait_for("the menu has closed", lambda: menu not in self.menus())


# How long a click that should open nothing is watched: a menu opens within a fraction of it.
NOTHING_OPENS = 1.5
TRAY_MENU = ["Open " + MAIN_TITLE, "Quit Application"]


def icon_with_menu(tray, standin, icons):
    """Right-clicks every icon: the one icon whose click opened the menu, after reading the
    menu's items back from the program."""
    found = []
    for icon in icons:
        menu = tray.menu_from(icon, 3, NOTHING_OPENS)
        if menu is None:
            equal(standin.command("menu", 0), [None], f"a menu in the program after {icon}")
            continue
        equal(standin.command("menu", 0), [TRAY_MENU], "the menu's items")
        tray.dismiss(menu)
        found.append(icon)
    equal(len(found), 1, f"icons with a menu of {icons}")
    return found[0]


def scenario_tray(run):
    """The notification-area icons, clicked through a real notification area: both shown, the
    menu on one only and on a right click only, its items and what they do, and both icons back
    when the taskbar says it was created again."""
    display = x11.Display()
    tray = app = None
    try:
        tray = Tray(run, display)
        app = App(run)
        standin, main = started_main(app)
        icons = tray.icons(2)
        main_window = wait_for("the main window", lambda: windows_titled(display, MAIN_TITLE))

        shown = display.windows()
        for icon in icons:
            equal(tray.menu_from(icon, 1, NOTHING_OPENS), None, f"a menu from a left click on {icon}")
            equal(standin.command("menu", 0), [None], f"a menu in the program after {icon}")
        equal(display.windows(), shown, "windows after left clicks")
        icon = icon_with_menu(tray, standin, icons)

        # "Open ..." brings back the hidden main window.
        equal(tray.probe("hide", MAIN_TITLE), "ok", "the main window hidden")
        wait_for("the main window hidden", lambda: not windows_titled(display, MAIN_TITLE))
        tray.choose(tray.open_menu(icon), 1, 2)
        equal(wait_for("the main window back", lambda: windows_titled(display, MAIN_TITLE)),
              main_window, "the main window shown again")

        # A notification area that lost the icons gets both back with the taskbar's message.
        equal(tray.probe("forget"), "ok", "the icons forgotten")
        tray.icons(0)
        equal(tray.probe("taskbar-created"), "ok", "the taskbar's message broadcast")
        icon = icon_with_menu(tray, standin, tray.icons(2))

        # With the main window closed and an agent window open: "Open ..." does nothing, and
        # "Quit Application" ends the program with status 0.
        equal(main.invoke("spawn_agent", {"skillId": "e2e-writer", "name": "Writer"}), ("ok", None),
              "spawn_agent")
        agent = wait_for("the agent window", lambda: windows_titled(display, AGENT_TITLE))
        display.close_window(main_window[0][0])
        standin.wait(lambda k, v, n, a: k == "call" and v == 1 and n == "Close", "main closed")
        wait_for("the main window gone", lambda: not windows_titled(display, MAIN_TITLE))
        tray.choose(tray.open_menu(icon), 1, 2)
        # The next menu opens only after the choice was handled on the same thread.
        menu = tray.open_menu(icon)
        equal(windows_titled(display, MAIN_TITLE), [], "a main window after \"Open\"")
        equal(windows_titled(display, AGENT_TITLE), agent, "the agent window")
        check(app.process.poll() is None, "the program goes on")
        tray.choose(menu, 2, 2)
        equal(app.wait(), 0, "exit status after \"Quit Application\"")
    finally:
        if app is not None:
            app.stop()
        if tray is not None:
            tray.close()
        display.close()


SCENARIOS = [scenario_no_runtime, scenario_startup, scenario_commands, scenario_access,
             scenario_windows, scenario_tray]


class Run:
    def __init__(self, build, work):
        self.work = work
        self.exe = os.path.join(build, "kestrawind.exe")
        self.standin_dll = os.path.join(build, "tests", "win32", "with-standin", "WebView2Loader.dll")
        self.wine_run = os.path.join(build, "wine-run")
        self.tray_probe = os.path.join(build, "tests", "win32", "tray_probe.exe")
        home = os.path.join(work, "home")
        os.makedirs(home)
        # A recorder stands for the desktop's browser: wine hands links to xdg-open.
        tools = os.path.join(work, "bin")
        os.makedirs(tools)
        self.opened = os.path.join(work, "opened.txt")
        recorder = os.path.join(tools, "xdg-open")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened}"\n')
        os.chmod(recorder, 0o755)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home, "USERPROFILE": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "KESTRAWIND_WINEPREFIX": os.path.join(work, "prefix"),
            "WINEPREFIX": os.path.join(work, "prefix"),
            "PATH": tools + os.pathsep + os.environ.get("PATH", ""),
            "LC_ALL": "C.UTF-8",
        })

    def prepare(self):
        # The prefix is made once for the run, its server started on this display.
        subprocess.run([self.wine_run, "cmd", "/c", "exit", "0"], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    def end(self):
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=self.env,
                       stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    check(os.environ.get("DISPLAY"), "needs a display: run under xvfb-run -a")
    work = tempfile.mkdtemp(prefix="kestrawind-win32-e2e-")
    run = Run(os.path.abspath(options.build), work)
    failed = []
    try:
        run.prepare()
        chosen = [s for s in SCENARIOS
                  if not options.only or s.__name__[len("scenario_"):] in options.only.split(",")]
        for scenario in chosen:
            name = scenario.__name__[len("scenario_"):]
            began = time.monotonic()
            try:
                scenario(run)
                print(f"ok   {name} ({time.monotonic() - began:.1f} s)", flush=True)
            except Exception as error:  # noqa: BLE001 - every failure is reported, then the next
                failed.append(name)
                print(f"FAIL {name}: {error}", flush=True)
                if not isinstance(error, Failure):
                    traceback.print_exc()
    finally:
        run.end()
        if options.keep or failed:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
