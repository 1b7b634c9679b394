/*
 * Puts icons in the desktop's status area through AppIndicator, each with a menu whose items pass
 * their id to the spec's callback. add_tray_icon builds the icon straight away on the main thread,
 * or else posts the build there. build_tray_icon gets its picture from tray_icon_file, which
 * writes the tray picture, or else the default window icon, as a PNG once and then reuses that
 * path. Built indicators are kept in trays_.
 */
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>

#include "platform/framework/gtk/backend.hpp"

namespace kestrawind::platform::framework::gtk {

namespace {

// One per menu item. It holds its own copy of the spec's callback, and the item's signal
// connection owns it.
struct MenuAction {
    std::function<void(std::string_view)> on_menu_event;
    std::string id;
};

void on_item_activated(GtkMenuItem*, gpointer data) {
    auto* action = static_cast<MenuAction*>(data);
    if (action->on_menu_event) action->on_menu_event(action->id);
}

}  // namespace

std::string Backend::tray_icon_file() {
    // Only a saved file is cached. With no picture, or a failed save, the answer is an empty path
    // and the next call tries again.
    if (!tray_icon_path_.empty()) return tray_icon_path_;
    const Image& image = context_.tray_icon ? *context_.tray_icon : context_.default_window_icon;
    if (image.rgba.empty()) return {};
    // The indicator takes a picture by file: write ours once per process, beside the session's
    // other runtime files.
    std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) /
                                   (context_.config.identifier + "-" + std::to_string(getpid()));
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string file = (folder / "tray-icon.png").string();
    // The pixbuf borrows the RGBA bytes as 8-bit samples with alpha, and has no free function.
    // Each row is width * 4 bytes, so a 32 px wide picture has 128-byte rows.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        g_clear_error(&error);
        return {};
    }
    tray_icon_path_ = file;
    return tray_icon_path_;
}

Result<void> Backend::build_tray_icon(TraySpec spec) {
    if (spec.id.empty()) {
        // A tray without an id is named from the process id and a counter, e.g. "4312-0", then
        // "4312-1".
        spec.id = std::to_string(getpid()) + "-" + std::to_string(tray_counter_++);
    }
    std::string icon = tray_icon_file();
    AppIndicator* indicator =
        app_indicator_new(spec.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return fail("failed to create the tray icon `" + spec.id + "`");
    // The indicator only shows once it has a menu: an icon without one gets an empty menu,
    // which offers nothing to choose.
    {
        GtkWidget* menu = gtk_menu_new();
        for (const auto& item : spec.menu) {
            GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
            // The closure's destroy notifier deletes the MenuAction once the connection goes away
            // with its item.
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_item_activated),
                new MenuAction{spec.on_menu_event, item.id},
                [](gpointer data, GClosure*) { delete static_cast<MenuAction*>(data); },
                GConnectFlags(0));
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator, GTK_MENU(menu));
    }
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    trays_.push_back(G_OBJECT(indicator));
    return {};
}

Result<void> Backend::add_tray_icon(TraySpec spec) {
    // Off the main thread this answers success before the build has run. A later failure is only
    // printed to stderr.
    if (on_main_thread()) return build_tray_icon(std::move(spec));
    post_to_main([this, spec = std::move(spec)]() mutable {
        if (auto built = build_tray_icon(std::move(spec)); !built) {
            std::fprintf(stderr, "kestrawind: %s\n", built.error().c_str());
        }
    });
    return {};
}

}  // namespace kestrawind::platform::framework::gtk
