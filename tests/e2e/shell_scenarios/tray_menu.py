import time

AGENT_TITLE = "Kestrawind Command Center: "


def check(result, context):
    tray = context.tray
    if tray is None:
        print("tray_menu: skipped, python3-gi is missing")
        return
    app = context.app
    context.wait_for(lambda: len(tray.registered()) >= 2, "both icons have registered")
    items = {tray.item_property(item, "Id"): item for item in tray.registered()}
    assert sorted(items) == sorted(["main", f"{app.process.pid}-0"]), sorted(items)
    menu = tray.menu_labels(items[f"{app.process.pid}-0"])
    labels = [label for _, label in menu]
    # The texts were fixed when the hook ran: the later navigation does not change them.
    assert labels == ["Open Kestrawind: Drovath Ulmenor", "Quit Application"], labels
    item, (open_entry, quit_entry) = items[f"{app.process.pid}-0"], [number for number, _ in menu]

    def main_windows():
        return [w for w, title, _, _ in context.windows() if not title.startswith(AGENT_TITLE)]

    def agent_windows():
        return [w for w, title, _, _ in context.windows() if title.startswith(AGENT_TITLE)]

    mains = main_windows()
    assert len(mains) == 1, f"main windows: {context.windows()}"
    main = mains[0]
    agents = agent_windows()
    assert agents, "an agent window is open"

    # "Open ..." does not restore a minimised main window.
    app.minimise_window(main)
    context.wait_for(lambda: main not in main_windows(), "the main window is minimised")
    time.sleep(0.2)
    tray.click(item, open_entry)
    time.sleep(0.5)
    assert main not in main_windows(), "Open restored the minimised main window"
    app.restore_window(main)
    context.wait_for(lambda: main in main_windows(), "the main window is restored")
    time.sleep(0.2)

    # "Open ..." brings back a main window that was taken off the screen.
    app.hide_window(main)
    context.wait_for(lambda: main not in main_windows(), "the main window is hidden")
    tray.click(item, open_entry)
    context.wait_for(lambda: main in main_windows(), "the main window is back")

    # Closing the main window leaves the process running for the agent windows.
    app.close_window(main)
    context.wait_for(lambda: not main_windows(), "the main window has closed")
    time.sleep(0.5)
    assert app.process.poll() is None, f"the process ended with status {app.process.returncode}"
    assert agent_windows() == agents, f"windows: {context.windows()}"

    # Without a main window "Open ..." does nothing.
    tray.click(item, open_entry)
    time.sleep(0.3)
    assert agent_windows() == agents and not main_windows(), f"windows: {context.windows()}"
    assert app.process.poll() is None, f"the process ended with status {app.process.returncode}"

    # A host that asks the item to show its menu (ContextMenu) gets it where it says.
    popups = context.popups()
    tray.item_call(item, "ContextMenu", (700, 500))
    context.wait_for(lambda: len(context.popups()) > len(popups), "the menu has opened")

    # "Quit Application" ends the process with status 0 while agent windows are open.
    tray.click(item, quit_entry, ends_app=True)
    status = app.wait(10)
    app.ended_by_check = True
    assert status == 0, f"quitting ended the process with status {status}"
