import time


def check(result, context):
    tray = context.tray
    if tray is None:
        print("tray_icons: skipped, python3-gi is missing")
        return
    deadline = time.monotonic() + 10
    while len(tray.registered()) < 2 and time.monotonic() < deadline:
        time.sleep(0.1)
    items = {tray.item_property(item, "Id"): item for item in tray.registered()}
    assert "main" in items, f"the configured icon is missing: {sorted(items)}"
    assert tray.menu_labels(items["main"]) == [], "the configured icon has no menu"
    others = [name for name in items if name != "main"]
    assert len(others) == 1, f"expected one more icon, got {sorted(items)}"
    # The second icon: a fresh id (process id, "-", counter) and the setup hook's menu.
    assert others[0] == f"{context.app.process.pid}-0", others[0]
    labels = [label for _, label in tray.menu_labels(items[others[0]])]
    assert labels == ["Open Kestrawind: Halvane Tessary", "Quit Application"], labels
