// A notification-area icon on the session bus: a StatusNotifierItem of its own, with its menu (if
// it has one) served as com.canonical.dbusmenu, registered with the notification host's watcher.
// The picture travels as pixels: nothing is written to disk.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/gtk/holders.hpp"
#include "framework/gtk/tray_bus_gtk.hpp"

namespace kestrawind::framework::gtk {

namespace {

// The watcher's well-known name; the registration call uses it as the interface name too.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Our menus never change: every host sees this one layout.
constexpr guint32 kLayoutRevision = 1;

// Only the interface's members, with no node around them, so item_interface can wrap them twice:
// once without and once with the Menu property.
constexpr const char* kItemMembers = R"xml(
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i"/><arg name="y" type="i"/></method>
  <method name="Activate"><arg name="x" type="i"/><arg name="y" type="i"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i"/><arg name="y" type="i"/></method>
  <method name="Scroll"><arg name="delta" type="i"/><arg name="orientation" type="s"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>)xml";

constexpr const char* kMenuXml = R"xml(<node><interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/>
    <arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/>
    <arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/>
    <arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/>
    <arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/>
    <arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/>
    <arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="updatesNeeded" type="ai" direction="out"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
</interface></node>)xml";

// A description that does not parse ends the process through g_error. Taking a reference to the
// first interface keeps it alive after the node is freed at the end of this scope.
GDBusInterfaceInfo* parse_interface(const std::string& xml) {
    Error error;
    Ref<GDBusNodeInfo, g_dbus_node_info_unref> node(
        g_dbus_node_info_new_for_xml(xml.c_str(), out(error)));
    if (!node) g_error("tray interface description: %s", error->message);
    return g_dbus_interface_info_ref(node->interfaces[0]);
}

// The item's interface with the Menu property, for an icon that has a menu, or without it.
GDBusInterfaceInfo* item_interface(bool with_menu) {
    // Function-local statics parse each description once, on the first call, and keep it for the
    // life of the process.
    static GDBusInterfaceInfo* const plain =
        parse_interface(std::string("<node><interface name=\"") + kItemInterface + "\">" +
                        kItemMembers + "</interface></node>");
    static GDBusInterfaceInfo* const menu = parse_interface(
        std::string("<node><interface name=\"") + kItemInterface + "\">" + kItemMembers +
        R"xml(<property name="Menu" type="o" access="read"/></interface></node>)xml");
    return with_menu ? menu : plain;
}

GDBusInterfaceInfo* menu_interface() {
    static GDBusInterfaceInfo* const info = parse_interface(kMenuXml);
    return info;
}

// A floating empty a(iiay), used for no picture and for the tooltip's picture.
GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

bool wanted(GVariant* names, const char* name) {
    // An empty name list asks for every property.
    if (g_variant_n_children(names) == 0) return true;
    // g_variant_get_strv lends the strings; only the array itself is freed with g_free.
    Allocated<const gchar*> list(g_variant_get_strv(names, nullptr));
    return g_strv_contains(list.get(), name);
}

class BusItem final : public TrayBusItem {
  public:
    BusItem(const TrayModel& model, TrayWidgets& widgets, std::string path)
        : model_(model), widgets_(widgets), path_(std::move(path)) {
        // For example, path "/x" gives "/x/menu". An empty menu_path_ marks an icon without a
        // menu.
        if (model_.has_menu()) menu_path_ = path_ + "/menu";
    }

    ~BusItem() override {
        // Cancelling first makes pending flushes and registration calls finish as CANCELLED, so
        // their callbacks do not reach this object after it is gone. Then the watch and both
        // objects are taken off the bus.
        g_cancellable_cancel(cancellable_.get());
        if (watch_id_) g_bus_unwatch_name(watch_id_);
        if (item_id_) g_dbus_connection_unregister_object(bus_.get(), item_id_);
        if (menu_id_) g_dbus_connection_unregister_object(bus_.get(), menu_id_);
    }

    BusItem(const BusItem&) = delete;
    BusItem& operator=(const BusItem&) = delete;

    // Serves the item on `bus` and follows the notification host.
    Result<void> start(Ref<GDBusConnection> bus) {
        // The bus is kept for the item's lifetime; the destructor unregisters on it.
        bus_ = std::move(bus);
        Error error;
        static const GDBusInterfaceVTable item_vtable{on_item_call, on_item_property, nullptr, {}};
        item_id_ = g_dbus_connection_register_object(bus_.get(), path_.c_str(),
                                                     item_interface(model_.has_menu()),
                                                     &item_vtable, this, nullptr, out(error));
        // The menu object is registered only when the item was. Both calls fill the one error
        // holder, so either failure reaches the check below.
        if (item_id_ && model_.has_menu()) {
            static const GDBusInterfaceVTable menu_vtable{
                on_menu_call, on_menu_property, nullptr, {}};
            menu_id_ =
                g_dbus_connection_register_object(bus_.get(), menu_path_.c_str(), menu_interface(),
                                                  &menu_vtable, this, nullptr, out(error));
        }
        // The watch is not started on failure. The destructor still unregisters whatever was
        // registered.
        if (error) {
            return fail("failed to create the tray icon `" + model_.id() + "`: " + error->message);
        }
        // Called at once with the watcher's current owner (or its absence), then on every change
        // of owner: a watcher that restarts gets the icon registered again.
        watch_id_ =
            g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_watcher_appeared, on_watcher_vanished, this, nullptr);
        return {};
    }

  private:
    // --- The item on the bus.

    static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
        // Every method is answered with an empty reply before anything is done about it.
        auto* self = static_cast<BusItem*>(data);
        // Activate (left click), SecondaryActivate (middle click) and Scroll do nothing: only a
        // right click opens a menu, and only on the icon that has one. Hosts open that menu
        // themselves from Menu, or ask the item to with ContextMenu.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (g_str_equal(method, "ContextMenu")) {
            gint32 x = 0, y = 0;
            g_variant_get(parameters, "(ii)", &x, &y);
            // The coordinates the host sent are passed on as they are.
            self->widgets_.pop_up_menu_at(x, y);
        }
    }

    static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* name, GError**, gpointer data) {
        auto* self = static_cast<BusItem*>(data);
        const TrayModel& model = self->model_;
        if (g_str_equal(name, "Category")) return g_variant_new_string("ApplicationStatus");
        if (g_str_equal(name, "Id")) return g_variant_new_string(model.id().c_str());
        if (g_str_equal(name, "Status")) return g_variant_new_string("Active");
        if (g_str_equal(name, "Title")) return g_variant_new_string("");
        // Reported from the model's left-click setting.
        if (g_str_equal(name, "ItemIsMenu"))
            return g_variant_new_boolean(model.menu_on_left_click());
        // Asked only through the interface that has a Menu property, which is the one used when
        // there is a menu.
        if (g_str_equal(name, "Menu")) return g_variant_new_object_path(self->menu_path_.c_str());
        if (g_str_equal(name, "IconPixmap")) return self->pixmaps();
        if (g_str_equal(name, "ToolTip"))
            return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "", "");
        // An unknown property name gets no value.
        return nullptr;
    }

    // One pixmap: the picture's width and height with the model's ARGB bytes. The floating byte
    // array is consumed by the enclosing tuple, and that tuple by the array.
    GVariant* pixmaps() const {
        const auto& argb = model_.pixmap();
        if (argb.empty()) return empty_pixmaps();
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        GVariant* one = g_variant_new("(ii@ay)", static_cast<gint32>(model_.picture().width),
                                      static_cast<gint32>(model_.picture().height), bytes);
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
    }

    // --- The menu on the bus. Entry 0 is the menu itself, its entries are 1 to n.

    bool has_node(std::int32_t number) const { return number == 0 || model_.has_entry(number); }

    // The root, node 0, reports only children-display = "submenu". Entries report label, enabled
    // and visible. Each property is left out unless wanted(names, …).
    GVariant* node_properties(std::int32_t number, GVariant* names) const {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
        if (number == 0) {
            if (wanted(names, "children-display"))
                g_variant_builder_add(&props, "{sv}", "children-display",
                                      g_variant_new_string("submenu"));
        } else {
            if (wanted(names, "label")) {
                g_variant_builder_add(
                    &props, "{sv}", "label",
                    g_variant_new_string(bus_menu_label(model_.entry(number).text).c_str()));
            }
            if (wanted(names, "enabled"))
                g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
            if (wanted(names, "visible"))
                g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
        return g_variant_builder_end(&props);
    }

    // Only the root has children, so entries never recurse further. A depth of 0 gives the root
    // alone; any other depth, including -1, lists the entries. Example: entries 1 to 3 and
    // GetLayout(0, -1) give the root with three leaf children.
    GVariant* layout(std::int32_t number, std::int32_t depth, GVariant* names) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (number == 0 && depth != 0) {
            // Entries are numbered from 1 and counted until the first number the model does not
            // have.
            for (std::int32_t entry = 1; model_.has_entry(entry); ++entry)
                g_variant_builder_add(&children, "v", layout(entry, depth - 1, names));
        }
        return g_variant_new("(i@a{sv}av)", number, node_properties(number, names), &children);
    }

    static void no_entry(GDBusMethodInvocation* invocation, std::int32_t number) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu entry %d", number);
    }

    void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) {
        gint32 parent = 0, depth = 0;
        // Only the two integers are read here; the property names are taken separately as a
        // variant to pass on.
        g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
        Variant names(g_variant_get_child_value(parameters, 2));
        // An unknown parent is answered with an InvalidArgs error.
        if (has_node(parent)) {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", kLayoutRevision,
                                          layout(parent, depth, names.get())));
        } else {
            no_entry(invocation, parent);
        }
    }

    void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) {
        Variant ids(g_variant_get_child_value(parameters, 0));
        Variant names(g_variant_get_child_value(parameters, 1));
        gsize count = 0;
        // The ids arrive as a fixed array of 32-bit integers and are copied.
        const auto* asked = static_cast<const gint32*>(
            g_variant_get_fixed_array(ids.get(), &count, sizeof(gint32)));
        std::vector<std::int32_t> numbers(asked, asked + count);
        // No ids asks for every entry.
        if (numbers.empty()) {
            // Nodes 0 through the last entry.
            for (std::int32_t number = 0; has_node(number); ++number)
                numbers.push_back(number);
        }
        GVariantBuilder found;
        g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
        for (auto number : numbers) {
            // Unknown ids are left out of the answer without an error.
            if (has_node(number))
                g_variant_builder_add(&found, "(i@a{sv})", number,
                                      node_properties(number, names.get()));
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &found));
    }

    void get_property(GVariant* parameters, GDBusMethodInvocation* invocation) {
        gint32 number = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &number, &name);
        Variant value;
        if (has_node(number)) {
            // A single-name list makes node_properties build only that property. ref_sink turns
            // the floating results into references the holders own.
            Variant names(g_variant_ref_sink(g_variant_new_strv(&name, 1)));
            Variant props(g_variant_ref_sink(node_properties(number, names.get())));
            // Null when the node does not produce that property, for example "label" on node 0,
            // which leads to the error below.
            value.reset(g_variant_lookup_value(props.get(), name, nullptr));
        }
        if (!value) {
            return g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                "menu entry %d has no property %s", number, name);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    }

    // Only "clicked" chooses an entry; "hovered", "opened" and "closed" change nothing.
    void event(GVariant* parameters, GDBusMethodInvocation* invocation) {
        gint32 number = 0;
        const gchar* kind = nullptr;
        // The event's data and timestamp are not used.
        g_variant_get(parameters, "(i&svu)", &number, &kind, nullptr, nullptr);
        if (!has_node(number)) return no_entry(invocation, number);
        // The reply goes out first; the choice itself waits for the flush.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (g_str_equal(kind, "clicked")) choose_after_reply(number);
    }

    void event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
        Variant list(g_variant_get_child_value(parameters, 0));
        GVariantIter events;
        g_variant_iter_init(&events, list.get());
        GVariantBuilder unknown;
        g_variant_builder_init(&unknown, G_VARIANT_TYPE("ai"));
        std::vector<std::int32_t> clicked;
        gint32 number = 0;
        const gchar* kind = nullptr;
        // Unknown ids go into idErrors. Known ids are collected only for "clicked", and are chosen
        // in the order received once the reply is queued.
        while (g_variant_iter_next(&events, "(i&svu)", &number, &kind, nullptr, nullptr)) {
            if (!has_node(number)) {
                g_variant_builder_add(&unknown, "i", number);
            } else if (g_str_equal(kind, "clicked")) {
                clicked.push_back(number);
            }
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &unknown));
        for (auto chosen : clicked)
            choose_after_reply(chosen);
    }

    // The menu never changes, so it never needs an update before it shows.
    void about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) {
        gint32 number = 0;
        g_variant_get(parameters, "(i)", &number);
        if (!has_node(number)) return no_entry(invocation, number);
        // FALSE: the menu never needs an update before showing.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }

    void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
        Variant list(g_variant_get_child_value(parameters, 0));
        GVariantIter ids;
        g_variant_iter_init(&ids, list.get());
        GVariantBuilder unknown;
        g_variant_builder_init(&unknown, G_VARIANT_TYPE("ai"));
        gint32 number = 0;
        while (g_variant_iter_next(&ids, "i", &number)) {
            if (!has_node(number)) g_variant_builder_add(&unknown, "i", number);
        }
        // updatesNeeded is always empty; only unknown ids are reported, in idErrors.
        GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aiai)", none, &unknown));
    }

    static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
        using Handler = void (BusItem::*)(GVariant*, GDBusMethodInvocation*);
        // Method names map to member handlers, which are called on the item passed as user data.
        static const std::pair<const char*, Handler> handlers[] = {
            {"GetLayout", &BusItem::get_layout},
            {"GetGroupProperties", &BusItem::get_group_properties},
            {"GetProperty", &BusItem::get_property},
            {"Event", &BusItem::event},
            {"EventGroup", &BusItem::event_group},
            {"AboutToShow", &BusItem::about_to_show},
            {"AboutToShowGroup", &BusItem::about_to_show_group},
        };
        // The bus checked the method's name and arguments against the interface already.
        for (const auto& [name, handler] : handlers) {
            if (g_str_equal(method, name)) {
                return (static_cast<BusItem*>(data)->*handler)(parameters, invocation);
            }
        }
        // A name missing from the table is answered with UnknownMethod.
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }

    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* name, GError**, gpointer) {
        // The dbusmenu protocol version this item reports.
        if (g_str_equal(name, "Version")) return g_variant_new_uint32(3);
        if (g_str_equal(name, "TextDirection")) {
            // Follows the toolkit's default direction at the moment the property is read.
            bool rtl = gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL;
            return g_variant_new_string(rtl ? "rtl" : "ltr");
        }
        if (g_str_equal(name, "Status")) return g_variant_new_string("normal");
        // No icon theme path.
        if (g_str_equal(name, "IconThemePath")) return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    // The host gets its answer before the handler runs: choosing "quit" ends the process.
    struct PendingChoice {
        // The icon the choice belongs to. The destructor cancels the flush, so a choice left over
        // after the icon is gone ends as CANCELLED without following this pointer.
        BusItem* icon;
        std::int32_t number;
    };

    void choose_after_reply(std::int32_t number) {
        // Flushing sends the queued reply to the host before on_flushed runs the choice, so the
        // host has its answer even if the choice ends the process.
        g_dbus_connection_flush(bus_.get(), cancellable_.get(), on_flushed,
                                new PendingChoice{this, number});
    }

    static void on_flushed(GObject* connection, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingChoice> choice(static_cast<PendingChoice*>(data));
        Error error;
        g_dbus_connection_flush_finish(G_DBUS_CONNECTION(connection), result, out(error));
        // Any outcome other than cancellation chooses, including a flush that failed in another
        // way.
        if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            choice->icon->model_.choose(choice->number);
    }

    // --- The notification host.

    // An answer of a watcher that has gone since counts no more.
    struct Registration {
        BusItem* icon;
        // The value of watcher_ when the call was made.
        unsigned watcher;
    };

    static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                                    gpointer data) {
        auto* self = static_cast<BusItem*>(data);
        // Registers this item's object path. ++watcher_ tags the call with a new generation; -1
        // uses the default timeout.
        g_dbus_connection_call(
            connection, owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", self->path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            self->cancellable_.get(), on_registered, new Registration{self, ++self->watcher_});
    }

    static void on_registered(GObject* connection, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Registration> registration(static_cast<Registration*>(data));
        Error error;
        Variant reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, out(error)));
        // A cancelled call: the icon is gone.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* self = registration->icon;
        // A reply from an earlier watcher is ignored. Example: appear (1), vanish (2), appear (3);
        // a late answer tagged 1 does nothing.
        if (registration->watcher != self->watcher_) return;
        // A refusal or a failed call shows the fallback status icon.
        if (!reply) {
            // A watcher that turns the item down shows nothing of it: the status icon does.
            self->widgets_.show_status_icon();
            return;
        }
        // The host now shows the item, so the fallback icon is hidden.
        self->widgets_.hide_status_icon();
        if (!self->menu_path_.empty()) {
            // A host that already knew the menu reads its layout again.
            g_dbus_connection_emit_signal(G_DBUS_CONNECTION(connection), nullptr,
                                          self->menu_path_.c_str(), kMenuInterface, "LayoutUpdated",
                                          g_variant_new("(ui)", kLayoutRevision, 0), nullptr);
        }
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<BusItem*>(data);
        // Bumping the count makes any registration still in flight stale.
        ++self->watcher_;
        // With no watcher, the fallback status icon stands in.
        self->widgets_.show_status_icon();
    }

    // The model and widgets are held by reference and must outlive the item.
    const TrayModel& model_;
    TrayWidgets& widgets_;
    std::string path_;
    std::string menu_path_;  // empty for an icon without a menu
    // Created with the item, and cancelled only by its destructor.
    Ref<GCancellable> cancellable_{g_cancellable_new()};
    Ref<GDBusConnection> bus_;
    guint item_id_ = 0;
    guint menu_id_ = 0;
    guint watch_id_ = 0;
    // Rises on every registration attempt and every disappearance.
    unsigned watcher_ = 0;  // counts the watcher's comings and goings
};

}  // namespace

Result<std::unique_ptr<TrayBusItem>> serve_on_bus(const TrayModel& model, TrayWidgets& widgets,
                                                  std::string path) {
    Error error;
    // With no session bus, only the status icon is shown, and the result is success with a null
    // item.
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
    if (!bus) {
        widgets.show_status_icon();
        return nullptr;
    }
    auto item = std::make_unique<BusItem>(model, widgets, std::move(path));
    // A start failure is returned as an error, and the item's destructor unregisters what was
    // registered.
    if (auto started = item->start(std::move(bus)); !started) return fail(started.error());
    return item;
}

}  // namespace kestrawind::framework::gtk
