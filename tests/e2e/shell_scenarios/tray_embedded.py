import shutil
import subprocess
import time

AGENT_TITLE = "Kestrawind Command Center: "


def click(context, icon, button):
    x, y, width, height = icon
    context.on_display("click", x + width // 2, y + height // 2, button)


def check(result, context):
    tray = context.tray
    if tray is None or shutil.which("trayer") is None:
        print("tray_embedded: skipped, python3-gi or trayer is missing")
        return
    app = context.app
    context.wait_for(lambda: len(tray.registered()) >= 2, "both icons have registered")

    mains = [window for window, title, _, _ in context.windows()
             if not title.startswith(AGENT_TITLE)]
    assert len(mains) == 1, f"windows: {context.windows()}"
    main = mains[0]

    # No watcher on the bus, and a notification area that embeds windows: both icons show there.
    tray.leave()
    area = subprocess.Popen(
        ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
         "--height", "36", "--SetDockType", "true"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        context.wait_for(lambda: len(context.on_display("embedded")) == 2,
                         "both icons show in the tray")
        time.sleep(0.5)
        icons = context.on_display("embedded")
        windows, popups = context.windows(), context.popups()

        def opened_menu():
            return [popup for popup in context.popups() if popup not in popups]

        def menu_opened_by(icon, button):
            """Clicks the icon; whether that opened a menu (closed again at once)."""
            click(context, icon, button)
            deadline = time.monotonic() + 2
            while not opened_menu() and time.monotonic() < deadline:
                time.sleep(0.05)
            if not opened_menu():
                return False
            context.on_display("press", "Escape")
            context.wait_for(lambda: not opened_menu(), "the menu has closed")
            return True

        # A left click on either icon opens nothing; a right click opens a menu on one icon only:
        # the second, whose menu it is.
        left = [icon for icon in icons if menu_opened_by(icon, 1)]
        assert not left, f"a left click opened a menu: {left} of {icons}"
        assert context.windows() == windows, f"{windows} became {context.windows()}"
        with_menu = [icon for icon in icons if menu_opened_by(icon, 3)]
        assert len(with_menu) == 1, f"icons with a menu: {with_menu} of {icons}"

        # Its first entry, "Open ...", brings back the main window taken off the screen.
        def shown():
            return [window for window, _, _, _ in context.windows()]

        app.hide_window(main)
        context.wait_for(lambda: main not in shown(), "the main window is hidden")
        click(context, with_menu[0], 3)
        context.wait_for(opened_menu, "the menu has opened")
        context.on_display("press", "Down")
        context.on_display("press", "Return")
        context.wait_for(lambda: main in shown(), "the main window is back")
        assert app.process.poll() is None, f"the process ended with status {app.process.returncode}"
    finally:
        area.terminate()
        area.wait(10)
        tray.come_back()

    # The watcher is back: both icons register with it again.
    context.wait_for(lambda: len(tray.registered()) >= 2, "both icons have registered again")
