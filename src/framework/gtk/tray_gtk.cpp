// Notification-area icons: each is served on the session bus (tray_bus_gtk.cpp); where no
// notification host takes it (an XEmbed tray), it shows as a GTK status icon instead. Both pop up
// the icon's menu widget.

#include <memory>
#include <string>
#include <utility>

#include "framework/gtk/backend.hpp"
#include "framework/gtk/tray_bus_gtk.hpp"
#include "framework/tray.hpp"

namespace kestrawind::framework::gtk {

namespace {

// Destroys a widget of our own and gives back our reference to it.
void destroy_widget(GtkWidget* widget) {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}

}  // namespace

class TrayIcon final : public TrayWidgets {
  public:
    TrayIcon(TrayModel model, std::string path)
        : model_(std::move(model)), path_(std::move(path)) {}

    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Serves the icon on the session bus and follows the notification host; without a session
    // bus it goes straight to the status icon.
    Result<void> start() {
        if (model_.has_menu()) build_menu();
        auto served = serve_on_bus(model_, *this, path_);
        if (!served) return fail(std::move(served.error()));
        bus_item_ = std::move(*served);
        return {};
    }

  private:
    // --- The menu widget: popped up by the status icon, and for hosts that ask the item to.

    void build_menu() {
        menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
        for (std::int32_t number = 1; model_.has_entry(number); ++number) {
            GtkWidget* widget = gtk_menu_item_new_with_label(model_.entry(number).text.c_str());
            g_object_set_data(G_OBJECT(widget), "kestrawind-entry", GINT_TO_POINTER(number));
            g_signal_connect(widget, "activate", G_CALLBACK(on_entry_activated), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
        }
        gtk_widget_show_all(menu_.get());
    }

    static void on_entry_activated(GtkMenuItem* widget, gpointer data) {
        auto number = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "kestrawind-entry"));
        static_cast<TrayIcon*>(data)->model_.choose(number);
    }

    // Where the host says (screen coordinates). The click happened in the host: the menu
    // stands on a right click of our own there, so that it takes the pointer as usual.
    void pop_up_menu_at(std::int32_t x, std::int32_t y) override {
        if (!menu_) return;
        GdkWindow* root = gdk_get_default_root_window();
        Ref<GdkEvent, gdk_event_free> click(gdk_event_new(GDK_BUTTON_PRESS));
        click->button.window = GDK_WINDOW(g_object_ref(root));
        click->button.send_event = TRUE;
        click->button.time = GDK_CURRENT_TIME;
        click->button.x = click->button.x_root = x;
        click->button.y = click->button.y_root = y;
        click->button.button = GDK_BUTTON_SECONDARY;
        gdk_event_set_device(
            click.get(),
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(root))));
        GdkRectangle spot{x, y, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(menu_.get()), root, &spot, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, click.get());
    }

    // --- The status icon, where no host takes the item (XEmbed trays).

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    void show_status_icon() override {
        if (!status_icon_) {
            status_icon_.reset(gtk_status_icon_new());
            if (auto pixels = pixbuf_of(model_.picture())) {
                gtk_status_icon_set_from_pixbuf(status_icon_.get(), pixels.get());
            }
            g_signal_connect(status_icon_.get(), "activate", G_CALLBACK(on_status_left_click),
                             this);
            g_signal_connect(status_icon_.get(), "popup-menu", G_CALLBACK(on_status_right_click),
                             this);
        }
        gtk_status_icon_set_visible(status_icon_.get(), TRUE);
    }

    void hide_status_icon() override {
        if (status_icon_) gtk_status_icon_set_visible(status_icon_.get(), FALSE);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS

    static void on_status_left_click(GtkStatusIcon*, gpointer data) {
        auto* self = static_cast<TrayIcon*>(data);
        if (self->model_.menu_on_left_click()) {
            gtk_menu_popup_at_pointer(GTK_MENU(self->menu_.get()), nullptr);
        }
    }

    static void on_status_right_click(GtkStatusIcon*, guint, guint, gpointer data) {
        auto* self = static_cast<TrayIcon*>(data);
        if (self->menu_) gtk_menu_popup_at_pointer(GTK_MENU(self->menu_.get()), nullptr);
    }

    TrayModel model_;
    std::string path_;
    // Our own reference, taken from the floating one.
    Ref<GtkWidget, destroy_widget> menu_;
    Ref<GtkStatusIcon> status_icon_;
    // Goes first: it calls on this icon and reads its model.
    std::unique_ptr<TrayBusItem> bus_item_;
};

Result<void> Backend::add_tray(TrayModel model) {
    // Object paths hold only letters, digits and underscores: number the icons, not name them.
    std::string path = "/StatusNotifierItem/" + std::to_string(trays_.size());
    auto icon = std::make_shared<TrayIcon>(std::move(model), std::move(path));
    if (auto started = icon->start(); !started) return started;
    trays_.push_back(std::move(icon));
    return {};
}

}  // namespace kestrawind::framework::gtk
