// Windows and their web views: opening one with its scripts and handlers, the handles other
// threads hold, and the end of a window.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/framework/client_scripts.hpp"
#include "platform/framework/gtk/backend.hpp"

namespace kestrawind::platform::framework::gtk {

namespace {

// The largest window icon handed to the window system (see `open_window`).
constexpr int kWindowIconSize = 64;

class GtkWindowRef : public Window {
  public:
    GtkWindowRef(std::weak_ptr<Backend> backend, std::string label)
        : backend_(std::move(backend)), label_(std::move(label)) {}

    std::string label() const override { return label_; }

    Result<void> set_title(std::string title) override {
        return request([title = std::move(title)](NativeWindow& w) {
            gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
        });
    }
    Result<void> show() override {
        return request([](NativeWindow& w) { gtk_widget_show(w.window); });
    }
    Result<void> set_focus() override {
        return request([](NativeWindow& w) {
            // Presenting a minimised window would restore it; focusing must not.
            GdkWindow* native = gtk_widget_get_window(w.window);
            bool minimised =
                native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
            if (!minimised) gtk_window_present(GTK_WINDOW(w.window));
            gtk_widget_grab_focus(GTK_WIDGET(w.view));
        });
    }
    Result<void> eval(std::string script) override {
        return request([script = std::move(script)](NativeWindow& w) {
            webkit_web_view_evaluate_javascript(w.view, script.data(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
    }

  private:
    Result<void> request(std::move_only_function<void(NativeWindow&)> task) {
        auto backend = backend_.lock();
        if (!backend) return fail("the event loop is gone");
        if (!backend->has_label(label_)) return fail("window not found");
        backend->with_window(label_, std::move(task));
        return {};
    }

    std::weak_ptr<Backend> backend_;
    std::string label_;
};

struct MessageTarget {
    Backend* backend;
    NativeWindow* window;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    target->backend->on_message(*target->window, message, reply);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    target->backend->load_changed(*target->window, event);
}

struct DestroyTarget {
    std::function<void()> on_destroy;
};

}  // namespace

bool Backend::has_label(std::string_view label) {
    std::lock_guard lock(labels_mutex_);
    return labels_.contains(label);
}

void Backend::with_window(std::string label, std::move_only_function<void(NativeWindow&)> task) {
    run_on_main([this, label = std::move(label), task = std::move(task)]() mutable {
        auto found = windows_.find(label);
        if (found != windows_.end()) task(*found->second);
    });
}

std::shared_ptr<Window> Backend::get_webview_window(std::string_view label) {
    if (!has_label(label)) return nullptr;
    return std::make_shared<GtkWindowRef>(weak_from_this(), std::string(label));
}

Result<void> Backend::create_window(WindowSpec spec) {
    if (auto valid = validate_label(spec.label); !valid) return valid;
    {
        std::lock_guard lock(labels_mutex_);
        if (!labels_.insert(spec.label).second) return fail(label_taken(spec.label));
    }
    run_on_main([this, spec = std::move(spec)] {
        WindowConfig shape;
        shape.resizable = spec.resizable;
        shape.always_on_top = spec.always_on_top;
        shape.always_on_bottom = spec.always_on_bottom;
        if (auto opened = open_window(spec, shape); !opened) {
            std::fprintf(stderr, "kestrawind: could not open window `%s`: %s\n", spec.label.c_str(),
                         opened.error().c_str());
            std::lock_guard lock(labels_mutex_);
            labels_.erase(spec.label);
        }
    });
    return {};
}

Result<void> Backend::open_window(const WindowSpec& spec, const WindowConfig& shape) {
    auto native = std::make_unique<NativeWindow>();
    native->label = spec.label;
    native->webview_id = next_webview_id_++;

    native->content = webkit_user_content_manager_new();
    for (const auto& script : page_scripts_) {
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(native->content, user_script);
        webkit_user_script_unref(user_script);
    }
    // The key and the handler live in a world of their own, in the top frame only.
    std::string world(kIsolatedWorld);
    WebKitUserScript* isolated = webkit_user_script_new_for_world(
        isolated_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(native->content, isolated);
    webkit_user_script_unref(isolated);
    std::string handler(kIpcHandlerName);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            native->content, handler.c_str(), world.c_str())) {
        g_object_unref(native->content);
        return fail("could not register the IPC handler");
    }
    auto* target = new MessageTarget{this, native.get()};
    native->message_target = target;
    g_signal_connect_data(
        native->content, ("script-message-with-reply-received::" + handler).c_str(),
        G_CALLBACK(on_script_message), target,
        [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); },
        GConnectFlags(0));
    bench_hooks_.add_echo(native->content);

    native->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", native->content, nullptr));
    if (std::getenv("KESTRAWIND_DEBUG_CONSOLE")) {
        WebKitSettings* settings = webkit_web_view_get_settings(native->view);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    follow_page_address(native->view);
    g_signal_connect(native->view, "load-changed", G_CALLBACK(on_load_changed), target);

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    native->window = GTK_WIDGET(window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(spec.width),
                                static_cast<int>(spec.height));
    gtk_window_set_resizable(window, shape.resizable);
    gtk_window_set_decorated(window, shape.decorations);
    gtk_window_set_deletable(window, shape.closable);
    gtk_window_set_keep_above(window, shape.always_on_top);
    gtk_window_set_keep_below(window, shape.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, shape.skip_taskbar);
    gtk_window_set_accept_focus(window, shape.focusable);
    if (shape.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    const Image& icon = context_.default_window_icon;
    if (!icon.rgba.empty()) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        // The window's icon goes to the X server as one property. With the 128 px picture in it
        // (64 KiB) every later frame of the window cost the server an order of magnitude more
        // (each went through fresh 64 MiB shared-memory images), and the main loop waited for it
        // at the end of each frame; with 64 px it does not. Panels and switchers show less.
        if (icon.width > kWindowIconSize || icon.height > kWindowIconSize) {
            GdkPixbuf* smaller = gdk_pixbuf_scale_simple(pixbuf, kWindowIconSize,
                                                         kWindowIconSize, GDK_INTERP_BILINEAR);
            g_object_unref(pixbuf);
            pixbuf = smaller;
        }
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(native->view));

    NativeWindow* raw = native.get();
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* destroy = static_cast<DestroyTarget*>(data);
            destroy->on_destroy();
        }),
        new DestroyTarget{[this, raw] { window_destroyed(raw); }},
        [](gpointer data, GClosure*) { delete static_cast<DestroyTarget*>(data); },
        GConnectFlags(0));

    by_id_[raw->webview_id] = raw;
    windows_.emplace(spec.label, std::move(native));

    Url page = context_.effective_frontend_location().with_app_path(spec.url);
    webkit_web_view_load_uri(raw->view, page.text().c_str());

    if (shape.maximized) gtk_window_maximize(window);
    if (shape.fullscreen) gtk_window_fullscreen(window);
    if (shape.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        if (shape.focus) {
            gtk_window_present(window);
            gtk_widget_grab_focus(GTK_WIDGET(raw->view));
        }
    }
    return {};
}

void Backend::window_destroyed(NativeWindow* window) {
    // Nothing may reach this window's record once it is gone; the content manager's handler
    // owns the target and frees it as it is disconnected.
    g_signal_handlers_disconnect_matched(window->view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         window->message_target);
    g_signal_handlers_disconnect_matched(window->content, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                         nullptr, window->message_target);
    events_.forget_webview(window->webview_id);
    forget_transfers(window->webview_id);
    by_id_.erase(window->webview_id);
    std::string label = window->label;
    g_object_unref(window->content);
    windows_.erase(label);
    bool none_left;
    {
        std::lock_guard lock(labels_mutex_);
        labels_.erase(label);
        none_left = labels_.empty();
    }
    // The last window closed: the application ends with status 0.
    if (none_left && windows_.empty()) {
        exit_status_ = 0;
        gtk_main_quit();
    }
}

void Backend::load_changed(NativeWindow& window, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_FINISHED) bench_hooks_.page_loaded();
    // A new page has replaced the old one: the old page's listeners are gone with it.
    if (event == WEBKIT_LOAD_COMMITTED) {
        events_.forget_webview(window.webview_id);
        forget_transfers(window.webview_id);
    }
}

std::optional<std::string> Backend::window_title(std::string_view label) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    const char* title = gtk_window_get_title(GTK_WINDOW(found->second->window));
    return std::string(title ? title : "");
}


}  // namespace kestrawind::platform::framework::gtk
