import time
from pathlib import Path

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

ICON = Path(__file__).resolve().parents[3] / "icons" / "32x32.png"
MENU = ["Open Kestrawind: Halvane Tessary", "Quit Application"]


def icons(context):
    """Both icons by their ids, once both have registered."""
    tray, pid = context.tray, context.app.process.pid
    context.wait_for(lambda: len(tray.registered()) >= 2, "both icons have registered")
    items = {tray.item_property(item, "Id"): item for item in tray.registered()}
    assert sorted(items) == sorted(["main", f"{pid}-0"]), sorted(items)
    return items["main"], items[f"{pid}-0"]


def rgba_of(argb):
    """The pixmap's ARGB words (network byte order) as RGBA bytes."""
    return bytes(b for i in range(0, len(argb), 4) for b in (argb[i + 1], argb[i + 2],
                                                             argb[i + 3], argb[i]))


def check(result, context):
    tray = context.tray
    if tray is None:
        print("tray_icons: skipped, python3-gi is missing")
        return
    app = context.app
    main, second = icons(context)

    # Both show the application's picture, as pixels; neither has a title or a tooltip, and a
    # left click opens no menu on either.
    picture = GdkPixbuf.Pixbuf.new_from_file(str(ICON)).get_pixels()
    for name, item in (("main", main), ("second", second)):
        assert tray.item_property(item, "Title") == "", name
        assert tray.item_property(item, "ToolTip") == ("", [], "", ""), name
        assert tray.item_property(item, "ItemIsMenu") is False, name
        assert tray.item_property(item, "Status") == "Active", name
        assert tray.item_property(item, "Category") == "ApplicationStatus", name
        pixmaps = tray.item_property(item, "IconPixmap")
        assert [(w, h) for w, h, _ in pixmaps] == [(32, 32)], name
        assert rgba_of(pixmaps[0][2]) == picture, f"{name}: the pixmap is not the icon's picture"

    # The configured icon has no menu at all; the second one has the two entries.
    assert tray.menu_path(main) is None, tray.menu_path(main)
    menu = tray.menu_labels(second)
    assert [label for _, label in menu] == MENU, menu
    (open_entry, quit_entry) = [number for number, _ in menu]
    group = tray.menu_call(second, "GetGroupProperties",
                           GLib.Variant("(aias)", ([quit_entry, 99], ["label"])), "(a(ia{sv}))")[0]
    assert group == [(quit_entry, {"label": "Quit Application"})], group
    assert tray.menu_call(second, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)") == (False,)

    # What hosts send on clicks and scrolls: nothing opens and nothing changes, and an entry
    # that is only hovered, or one that does not exist, chooses nothing.
    windows, popups = context.windows(), context.popups()
    for item in (main, second):
        tray.item_call(item, "Activate", (10, 10))
        tray.item_call(item, "SecondaryActivate", (10, 10))
        tray.item_call(item, "Scroll", (120, "vertical"), "(is)")
    tray.item_call(main, "ContextMenu", (10, 10))
    tray.menu_call(second, "Event",
                   GLib.Variant("(isvu)", (quit_entry, "hovered", GLib.Variant("s", ""), 0)), "()")
    unknown = tray.menu_call(second, "EventGroup", GLib.Variant("(a(isvu))", ([
        (quit_entry, "hovered", GLib.Variant("s", ""), 0),
        (99, "clicked", GLib.Variant("s", ""), 0)],)), "(ai)")
    assert unknown == ([99],), unknown
    for method, args in (("Event", GLib.Variant("(isvu)", (99, "clicked", GLib.Variant("s", ""),
                                                            0))),
                         ("GetLayout", GLib.Variant("(iias)", (-5, -1, [])))):
        try:
            tray.menu_call(second, method, args, "()")
            raise AssertionError(f"{method} on a menu entry that does not exist was accepted")
        except GLib.Error as error:
            assert "no menu entry" in error.message, error.message
    time.sleep(0.5)
    assert context.windows() == windows, f"{windows} became {context.windows()}"
    assert context.popups() == popups, "a menu opened"
    assert app.process.poll() is None, f"the process ended with status {app.process.returncode}"

    # The notification area restarts: both icons come back, as they were.
    tray.restart()
    main, second = icons(context)
    assert tray.menu_path(main) is None
    assert [label for _, label in tray.menu_labels(second)] == MENU

    # Nothing of the icons was written to disk. (The toolkit's settings store keeps its own
    # folder there.)
    run = Path(context.workspace.env["XDG_RUNTIME_DIR"])
    written = sorted(str(path.relative_to(run)) for path in run.rglob("*")
                     if path.relative_to(run).parts[0] != "dconf")
    assert written == [], f"written under XDG_RUNTIME_DIR: {written}"
