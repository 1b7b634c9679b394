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
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self._call, self._get, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher",
                                       Gio.BusNameOwnerFlags.NONE, lambda *a: self.ready.set(),
                                       lambda *a: self.ready.set())
        self.loop.run()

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

    def menu_labels(self, item):
        """The (id, label) of each top-level entry of the item's menu."""
        menu = self.item_property(item, "Menu")
        if not menu or menu == "/":
            return []
        _, layout = self._bus_call(item[0], menu, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        entries = []
        for child in layout[2]:
            number, props, _ = child
            if props.get("visible", True) and props.get("type") != "separator":
                entries.append((number, props.get("label", "")))
        return entries

    def click(self, item, number, ends_app=False):
        """Chooses the menu entry. With `ends_app` the application may end before it replies."""
        menu = self.item_property(item, "Menu")
        try:
            self._bus_call(item[0], menu, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (number, "clicked", GLib.Variant("s", ""), 0)),
                           "()")
        except GLib.Error as error:
            if not (ends_app and Gio.DBusError.get_remote_error(error)
                    == "org.freedesktop.DBus.Error.NoReply"):
                raise

    def stop(self):
        self.context.invoke_full(GLib.PRIORITY_DEFAULT, self.loop.quit)
        self.thread.join(5)
