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

    NativeWindow* raw = native.get();

    native->content.reset(webkit_user_content_manager_new());
    for (const auto& script : page_scripts_) {
        add_script(native->content.get(), script);
    }
    // The key and the handler live in a world of their own, in the top frame only.
    std::string world(kIsolatedWorld);
    add_script(native->content.get(), isolated_script_, world.c_str());
    std::string handler(kIpcHandlerName);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            native->content.get(), handler.c_str(), world.c_str())) {
        return fail("could not register the IPC handler");
    }
    native->on_message.connect<gboolean(JSCValue*, WebKitScriptMessageReply*)>(
        native->content.get(), ("script-message-with-reply-received::" + handler).c_str(),
        [this, raw](JSCValue* message, WebKitScriptMessageReply* reply) -> gboolean {
            on_message(*raw, message, reply);
            return TRUE;
        });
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
    events_.forget_webview(window->webview_id);
    forget_transfers(window->webview_id);
    by_id_.erase(window->webview_id);
    std::string label = window->label;
    // The record goes, and with it its handlers: nothing reaches it any more.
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
