"""A stand-in for the desktop's notification area on the session bus: owns
org.kde.StatusNotifierWatcher, records the icons that register, and reads each icon's
properties and its menu (com.canonical.dbusmenu). Runs its own GLib loop on a thread."""
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""


class TrayWatcher:
    def __init__(self):
        self.items = []  # (bus name, object path)
        self.lock = threading.Lock()
        self.ready = threading.Event()
        self.context = GLib.MainContext.new()
        self.loop = GLib.MainLoop.new(self.context, False)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        self.ready.wait(10)

    def _run(self):
        self.context.push_thread_default()
        self._serve()
        self.loop.run()

    def _serve(self):
        # A connection of its own, as a watcher process has: closing it is the watcher's end.
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.connection.register_object("/StatusNotifierWatcher", info, self._call, self._get,
                                        None)
        self.owner = Gio.bus_own_name_on_connection(
            self.connection, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
            lambda *a: self.ready.set(), lambda *a: self.ready.set())

    def _on_loop(self, action):
        done = threading.Event()

        def run():
            action()
            done.set()
            return False

        self.context.invoke_full(GLib.PRIORITY_DEFAULT, run)
        done.wait(10)

    def leave(self):
        """Ends this watcher, as when the desktop's notification area goes away."""
        def end():
            Gio.bus_unown_name(self.owner)
            self.connection.close_sync(None)
            self.clear()
            self.ready.clear()

        self._on_loop(end)

    def come_back(self):
        """Starts a new watcher under the same name; it knows no items yet."""
        self._on_loop(self._serve)
        self.ready.wait(10)

    def restart(self):
        self.leave()
        self.come_back()

    def _call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item gives either its object path (on the caller's name) or its bus name.
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self.lock:
                self.items.append(item)
        invocation.return_value(None)

    def _get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            with self.lock:
                return GLib.Variant("as", [f"{b}{p}" for b, p in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def clear(self):
        with self.lock:
            self.items.clear()

    def registered(self):
        with self.lock:
            return list(self.items)

    def _bus_call(self, name, path, interface, method, args, reply_type):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply_type),
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def item_property(self, item, prop):
        return self._bus_call(item[0], item[1], "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)),
                              "(v)")[0]

    def item_call(self, item, method, args=None, signature="(ii)"):
        """Calls a method of the item (Activate, SecondaryActivate, ContextMenu, Scroll)."""
        self._bus_call(item[0], item[1], "org.kde.StatusNotifierItem", method,
                       GLib.Variant(signature, args if args is not None else (0, 0)), "()")

    def menu_path(self, item):
        """The object path of the item's menu, or None for an item without one."""
        try:
            menu = self.item_property(item, "Menu")
        except GLib.Error:
            return None
        return menu if menu and menu != "/" else None

    def menu_call(self, item, method, args, reply_type):
        return self._bus_call(item[0], self.menu_path(item), "com.canonical.dbusmenu", method,
                              args, reply_type)

    def menu_labels(self, item):
        """The (id, label) of each top-level entry of the item's menu."""
        if self.menu_path(item) is None:
            return []
        _, layout = self.menu_call(item, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                                   "(u(ia{sv}av))")
        entries = []
        for child in layout[2]:
            number, props, _ = child
            if props.get("visible", True) and props.get("type") != "separator":
                entries.append((number, props.get("label", "")))
        return entries

    def click(self, item, number, ends_app=False):
        """Chooses the menu entry. With `ends_app` the application may end before it replies."""
        try:
            self.menu_call(item, "Event",
                           GLib.Variant("(isvu)", (number, "clicked", GLib.Variant("s", ""), 0)),
                           "()")
        except GLib.Error as error:
            if not (ends_app and Gio.DBusError.get_remote_error(error)
                    == "org.freedesktop.DBus.Error.NoReply"):
                raise

    def stop(self):
        self.context.invoke_full(GLib.PRIORITY_DEFAULT, self.loop.quit)
        self.thread.join(5)
