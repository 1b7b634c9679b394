// Windows and their web views: opening one with its scripts and handlers, the handles other
// threads hold, and the end of a window.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {

namespace {

// The largest window icon handed to the window system (see `open_window`).
constexpr int kWindowIconSize = 64;

// A page script, added to the top frame of every page before the page's own scripts: in the
// page's own world, or (given a name) in a world of its own.
void add_script(WebKitUserContentManager* content, const std::string& source,
                const char* world = nullptr) {
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    Ref<WebKitUserScript, webkit_user_script_unref> script(
        world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

Ref<GdkPixbuf> pixbuf_of(const Image& image) {
    if (image.rgba.empty() || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        return nullptr;
    }
    return Ref<GdkPixbuf>(gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
}

Result<void> Backend::add_page_client(NativeWindow& window) {
    for (const auto& script : host_.page_scripts()) {
        add_script(window.content.get(), script);
    }
    // The key and the handler live in a world of their own, in the top frame only.
    add_script(window.content.get(), isolated_script_, kIsolatedWorld);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            window.content.get(), kIpcHandlerName, kIsolatedWorld)) {
        return fail("could not register the IPC handler");
    }
    NativeWindow* raw = &window;
    window.on_message.connect<gboolean(JSCValue*, WebKitScriptMessageReply*)>(
        window.content.get(),
        (std::string("script-message-with-reply-received::") + kIpcHandlerName).c_str(),
        [this, raw](JSCValue* message, WebKitScriptMessageReply* reply) -> gboolean {
            on_message(*raw, message, reply);
            return TRUE;
        });
    return {};
}

Result<void> Backend::open_window(WebviewId id, const WindowConfig& config,
                                  const std::string& address) {
    auto native = std::make_unique<NativeWindow>();
    native->id = id;
    NativeWindow* raw = native.get();

    native->content.reset(webkit_user_content_manager_new());
    if (auto added = add_page_client(*native); !added) return added;
    bench_hooks_.add_echo(native->content.get());

    native->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", native->content.get(), nullptr));
    if (std::getenv("KESTRAWIND_DEBUG_CONSOLE")) {
        WebKitSettings* settings = webkit_web_view_get_settings(native->view);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    follow_page_address(native->view);
    native->on_load.connect<void(WebKitLoadEvent)>(
        native->view, "load-changed",
        [this, raw](WebKitLoadEvent event) { load_changed(*raw, event); });

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    native->window = GTK_WIDGET(window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(config.width),
                                static_cast<int>(config.height));
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, config.focusable);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    const Image& icon = host_.context().default_window_icon;
    if (auto pixbuf = pixbuf_of(icon)) {
        // The window's icon goes to the X server as one property. With the 128 px picture in it
        // (64 KiB) every later frame of the window cost the server an order of magnitude more
        // (each went through fresh 64 MiB shared-memory images), and the main loop waited for it
        // at the end of each frame; with 64 px it does not. Panels and switchers show less.
        if (icon.width > kWindowIconSize || icon.height > kWindowIconSize) {
            pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), kWindowIconSize, kWindowIconSize,
                                                 GDK_INTERP_BILINEAR));
        }
        gtk_window_set_icon(window, pixbuf.get());
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(native->view));

    native->on_destroy.connect<void()>(window, "destroy", [this, raw] { window_destroyed(raw); });

    windows_.emplace(id, std::move(native));
    webkit_web_view_load_uri(raw->view, address.c_str());

    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    if (config.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        if (config.focus) {
            gtk_window_present(window);
            gtk_widget_grab_focus(GTK_WIDGET(raw->view));
        }
    }
    return {};
}

NativeWindow* Backend::find(WebviewId id) {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

void Backend::set_title(WebviewId id, const std::string& title) {
    if (auto* w = find(id)) gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
}

void Backend::show(WebviewId id) {
    if (auto* w = find(id)) gtk_widget_show(w->window);
}

void Backend::focus(WebviewId id) {
    auto* w = find(id);
    if (!w) return;
    // Presenting a minimised window would restore it; focusing must not.
    GdkWindow* native = gtk_widget_get_window(w->window);
    bool minimised = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (!minimised) gtk_window_present(GTK_WINDOW(w->window));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
}

void Backend::eval(WebviewId id, const std::string& script) {
    if (auto* w = find(id)) {
        webkit_web_view_evaluate_javascript(w->view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

void Backend::window_destroyed(NativeWindow* window) {
    WebviewId id = window->id;
    // The record goes, and with it its handlers: nothing reaches it any more.
    windows_.erase(id);
    host_.window_closed(id);
}

void Backend::load_changed(NativeWindow& window, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_FINISHED) bench_hooks_.page_loaded();
    // A new page has replaced the old one: the old page's listeners are gone with it.
    if (event == WEBKIT_LOAD_COMMITTED) host_.page_replaced(window.id);
}

}  // namespace kestrawind::framework::gtk
