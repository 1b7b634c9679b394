/*
 * Implements the GTK and WebKitGTK backend: one Backend object owns the windows, their web views,
 * the bridge, the event hub and the GTK main loop. Calls from any thread reach main-thread state
 * through run_on_main and post_to_main, which queue tasks on the GLib loop. Window handles keep
 * only a weak backend pointer and a label, and look the window up again for each call. Open labels
 * are tracked twice: in labels_ under labels_mutex_ for checks from any thread, and in windows_
 * and by_id_ for the main thread. Builder::build constructs and initialises the backend, and run
 * starts the loop, whose first turn opens the configured windows and calls the setup hook.
 */
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/framework/client_scripts.hpp"
#include "platform/framework/gtk/backend.hpp"
#include "platform/process/end.hpp"

namespace kestrawind::platform::framework::gtk {

namespace {

// The framework's own protocol. Its asset table is empty: every request is answered "not found".
constexpr const char* kProtocolScheme = "kestrawind";

// The largest window icon handed to the window system (see `open_window`).
constexpr int kWindowIconSize = 64;

// Idle callback of post_to_main. It runs the heap-allocated task once, frees it, and returns
// G_SOURCE_REMOVE so the source is dropped after that single call.
gboolean run_posted(gpointer data) {
    auto* task = static_cast<std::move_only_function<void()>*>(data);
    (*task)();
    delete task;
    return G_SOURCE_REMOVE;
}

// A handle that names a window only by its label. Every call is checked and queued through the
// backend, so a handle can outlive both its window and the backend without touching freed memory.
class GtkWindowRef : public Window {
  public:
    GtkWindowRef(std::weak_ptr<Backend> backend, std::string label)
        : backend_(std::move(backend)), label_(std::move(label)) {}

    std::string label() const override { return label_; }

    // The title is moved into the task, so it lives until the task runs on the main thread.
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
            // native is null until the window is realised. A window that was never realised counts
            // as not minimised and is presented.
            bool minimised =
                native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
            if (!minimised) gtk_window_present(GTK_WINDOW(w.window));
            gtk_widget_grab_focus(GTK_WIDGET(w.view));
        });
    }
    Result<void> eval(std::string script) override {
        return request([script = std::move(script)](NativeWindow& w) {
            // Fire and forget: there is no callback, so the result and any script error are
            // discarded. The length is passed explicitly, so the call reads script.size() bytes.
            webkit_web_view_evaluate_javascript(w.view, script.data(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
    }

  private:
    // Success only means the task was queued. The label is checked here on the calling thread, so
    // a window that closes before the task runs makes with_window skip the task, and the caller
    // still receives {}.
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

// Answers every request with a 404 and a text/plain body of 9 bytes; sizeof counts the terminator,
// hence the minus 1. The body is static, so no destroy function is given for it. The CSP header is
// added only when the policy is not empty.
void on_protocol_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* csp = static_cast<const std::string*>(data);
    static constexpr char kBody[] = "Not Found";
    GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!csp->empty())
        soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data);

// Returning TRUE marks the message as handled. The answer is the wire::kOk byte followed by
// "null", the same shape as a bridge answer.
gboolean on_echo_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer) {
    // The bare round trip the bridge is measured against: answered at once, on this thread,
    // in the bridge's answer format. Registered in the page's own world, for benchmarks only.
    static const std::string null_answer = std::string(1, wire::kOk) + "null";
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), null_answer.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// User data shared by two handlers: the content manager's message signal and the view's
// load-changed signal. The message signal's connection owns it and deletes it when that connection
// is disconnected.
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

gboolean monitor_loop(gpointer data);

// The monitoring flag is static, so the loop monitor starts at most once in the process, on the
// first finished load in any window. The monitor polls every 5 ms at high priority, starting from
// a pair of zeros that monitor_loop reads as "no previous turn".
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Benchmarks watch the main loop from the first loaded page on (start-up is measured apart).
    static bool monitoring = false;
    if (event == WEBKIT_LOAD_FINISHED && !monitoring && std::getenv("KESTRAWIND_LOOP_MONITOR")) {
        monitoring = true;
        g_timeout_add_full(G_PRIORITY_HIGH, 5, monitor_loop, new std::pair<gint64, gint64>(0, 0),
                           nullptr);
    }
    // A new page has replaced the old one: the old page's listeners are gone with it.
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A committed load means the previous page is gone. Its event listeners and its transfers
        // in progress belong to no page any more.
        auto* target = static_cast<MessageTarget*>(data);
        target->backend->events().forget_webview(target->window->webview_id);
        target->backend->forget_transfers(target->window->webview_id);
    }
}

// Wraps the destroy callback in an object, so the closure's destroy notify can free it.
struct DestroyTarget {
    std::function<void()> on_destroy;
};

}  // namespace

// GLib user data is a raw pointer, so the task is moved to the heap; run_posted deletes it after
// running it. G_PRIORITY_DEFAULT keeps posted work level with other default-priority sources, not
// below redraws.
void post_to_main(std::move_only_function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted,
                    new std::move_only_function<void()>(std::move(task)), nullptr);
}

// The constructing thread is recorded as the main thread, and on_main_thread compares against it.
// The backend must therefore be built on the thread that later calls run.
Backend::Backend(ApplicationContext context, std::vector<Plugin> plugins, InvokeHandler handler,
                 CommandFilter known, SetupHook setup, std::string invoke_key)
    : context_(std::move(context)),
      setup_(std::move(setup)),
      invoke_key_(std::move(invoke_key)),
      main_thread_(std::this_thread::get_id()) {
    // The page scripts, in order: the client API scripts of the context, then each plugin's.
    // Only the isolated client holds the key.
    for (auto script : context_.client_scripts) {
        page_scripts_.emplace_back(script);
    }
    // The key is written only into the isolated world's script; the page-world scripts collected
    // here and below never contain it.
    isolated_script_ = with_invoke_key(isolated_client_script(), invoke_key_);
    for (const auto& plugin : plugins) {
        if (!plugin.page_script.empty()) page_scripts_.push_back(plugin.page_script);
    }
    // The framework's own plugins come first; a registered plugin never shadows them.
    std::vector<Plugin> all = core_plugins();
    for (auto& plugin : plugins)
        all.push_back(std::move(plugin));
    // The gate receives the authority, the frontend location, the framework scheme as the one
    // allowed custom scheme, and the invoke key.
    AccessGate gate(context_.authority, context_.effective_frontend_location(), {kProtocolScheme},
                    invoke_key_);
    bridge_ = std::make_unique<Bridge>(std::move(gate), std::move(all), std::move(handler),
                                       std::move(known));
    // The intake hands its work back to the main loop through post_to_main.
    intake_ = std::make_unique<Intake>(*bridge_, post_to_main);
}

Backend::~Backend() = default;

Result<void> Backend::initialise() {
    // gtk_init_check fails rather than aborting when no display can be opened, and initialise then
    // reports the error to build.
    if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK (no display?)");
    g_set_prgname(context_.config.identifier.c_str());
    g_set_application_name(context_.config.product_name.c_str());

    WebKitWebContext* web = webkit_web_context_get_default();
    // Static, because its address is given to the web context without a destroy function and must
    // stay valid as long as the context does.
    static std::string csp;
    csp = context_.config.security.csp.value_or("");
    webkit_web_context_register_uri_scheme(web, kProtocolScheme, on_protocol_request, &csp,
                                           nullptr);

    echo_handler_ = std::getenv("KESTRAWIND_BRIDGE_ECHO") != nullptr;

    // A tray icon is built only when one is configured, with "main" as the default id. If building
    // it fails, initialise fails, and so does build.
    if (const auto& tray = context_.config.tray_icon) {
        TraySpec spec;
        spec.id = tray->id.value_or("main");
        spec.menu_on_left_click = tray->show_menu_on_left_click;
        if (auto built = build_tray_icon(std::move(spec)); !built) return built;
    }
    return {};
}

// On the main thread the task runs at once, before this returns; from any other thread it only
// runs on a later turn of the loop.
void Backend::run_on_main(std::move_only_function<void()> task) {
    if (on_main_thread()) {
        task();
    } else {
        post_to_main(std::move(task));
    }
}

// Includes labels reserved by create_window whose windows are not open yet, so this can be true
// before open_window has run.
bool Backend::has_label(std::string_view label) {
    std::lock_guard lock(labels_mutex_);
    return labels_.contains(label);
}

void Backend::with_window(std::string label, std::move_only_function<void(NativeWindow&)> task) {
    // The window is looked up again on the main thread, because it may have been destroyed between
    // queuing and running.
    run_on_main([this, label = std::move(label), task = std::move(task)]() mutable {
        auto found = windows_.find(label);
        if (found != windows_.end()) task(*found->second);
    });
}

std::shared_ptr<Window> Backend::get_webview_window(std::string_view label) {
    // Each call returns a new handle; the result is null when the label is neither open nor being
    // opened.
    if (!has_label(label)) return nullptr;
    return std::make_shared<GtkWindowRef>(weak_from_this(), std::string(label));
}

// The label is reserved under the mutex before anything is queued. Of two concurrent calls for
// "main", the second fails with label_taken. Success only means the window was queued; if
// open_window fails later, the error is printed and the label is released.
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

// Builds, in order: the content manager with its scripts and handlers, the view, the toplevel
// window and its destroy handler. It then registers the record and loads the page. Only the IPC
// registration can fail; the record is not yet in any map when it does.
Result<void> Backend::open_window(const WindowSpec& spec, const WindowConfig& shape) {
    auto native = std::make_unique<NativeWindow>();
    native->label = spec.label;
    // Ids start at 1 and only increase, so an id is never reused within the process.
    native->webview_id = next_webview_id_++;

    native->content = webkit_user_content_manager_new();
    for (const auto& script : page_scripts_) {
        // Each page script goes into the top frame of the page's own world and runs at document
        // start, in the order of page_scripts_.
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
    // The handler is registered in the isolated world, so only scripts in that world can post to
    // it.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            native->content, handler.c_str(), world.c_str())) {
        g_object_unref(native->content);
        return fail("could not register the IPC handler");
    }
    // One target serves both the message signal and the view's load-changed signal; the closure's
    // destroy notify deletes it.
    auto* target = new MessageTarget{this, native.get()};
    native->message_target = target;
    g_signal_connect_data(
        native->content, ("script-message-with-reply-received::" + handler).c_str(),
        G_CALLBACK(on_script_message), target,
        [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); },
        GConnectFlags(0));
    // The echo handler is registered only when benchmarks switch it on. The null world name puts
    // it in the page's own world.
    if (echo_handler_ && webkit_user_content_manager_register_script_message_handler_with_reply(
                             native->content, "kestrawind_echo", nullptr)) {
        g_signal_connect(native->content, "script-message-with-reply-received::kestrawind_echo",
                         G_CALLBACK(on_echo_message), nullptr);
    }

    native->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", native->content, nullptr));
    if (std::getenv("KESTRAWIND_DEBUG_CONSOLE")) {
        WebKitSettings* settings = webkit_web_view_get_settings(native->view);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    // Must come before the first load, so the page address is tracked from the first page on.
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
        // The pixbuf shares the icon's RGBA bytes: 8 bits per channel with alpha, rows of width ×
        // 4 bytes. With no destroy function, context_'s icon must outlive it.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        // The window's icon goes to the X server as one property. With the 128 px picture in it
        // (64 KiB) every later frame of the window cost the server an order of magnitude more
        // (each went through fresh 64 MiB shared-memory images), and the main loop waited for it
        // at the end of each frame; with 64 px it does not. Panels and switchers show less.
        if (icon.width > kWindowIconSize || icon.height > kWindowIconSize) {
            // A 128 × 128 icon becomes a 64 × 64 copy with its own pixels, and the shared pixbuf
            // is released.
            GdkPixbuf* smaller = gdk_pixbuf_scale_simple(pixbuf, kWindowIconSize,
                                                         kWindowIconSize, GDK_INTERP_BILINEAR);
            g_object_unref(pixbuf);
            pixbuf = smaller;
        }
        // The window keeps its own reference to the icon, so this function drops its reference
        // next.
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(native->view));

    // Stays valid while the record's unique_ptr lives in windows_; window_destroyed erases it
    // last.
    NativeWindow* raw = native.get();
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* destroy = static_cast<DestroyTarget*>(data);
            destroy->on_destroy();
        }),
        new DestroyTarget{[this, raw] { window_destroyed(raw); }},
        [](gpointer data, GClosure*) { delete static_cast<DestroyTarget*>(data); },
        GConnectFlags(0));

    // The id is registered before the load starts, so eval_in_webview can reach the view from the
    // first page on.
    by_id_[raw->webview_id] = raw;
    windows_.emplace(spec.label, std::move(native));

    // The page address is the frontend location with the spec's app path applied.
    Url page = context_.effective_frontend_location().with_app_path(spec.url);
    webkit_web_view_load_uri(raw->view, page.text().c_str());

    if (shape.maximized) gtk_window_maximize(window);
    if (shape.fullscreen) gtk_window_fullscreen(window);
    // Focus is given only to a visible window; a hidden window is neither presented nor focused.
    if (shape.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        if (shape.focus) {
            gtk_window_present(window);
            gtk_widget_grab_focus(GTK_WIDGET(raw->view));
        }
    }
    return {};
}

// Order matters. Signals are disconnected first so no callback reaches the record, and the
// load-changed disconnect must come before the content disconnect that deletes the shared target.
// Events, transfers and the id go next, then the content reference, then the record itself.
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
    // Copied because erasing the map entry frees the record that holds the label.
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

void Backend::emit(std::string_view name, std::string payload_json) {
    // Deliveries are computed on the calling thread, while the scripts run on the main thread. A
    // web view closed in between is skipped by eval_in_webview.
    auto deliveries = events_.deliveries(name, payload_json);
    if (deliveries.empty()) return;
    run_on_main([this, deliveries = std::move(deliveries)]() mutable {
        for (auto& delivery : deliveries) {
            eval_in_webview(delivery.webview_id, std::move(delivery.script));
        }
    });
}

void Backend::exit(int status) {
    // The status is stored first; once gtk_main returns, run passes it to end_process.
    run_on_main([this, status] {
        exit_status_ = status;
        gtk_main_quit();
    });
}

void Backend::eval_in_webview(std::uint64_t webview_id, std::string script) {
    // Main thread only. An unknown or closed id is ignored silently.
    auto found = by_id_.find(webview_id);
    if (found == by_id_.end()) return;
    webkit_web_view_evaluate_javascript(found->second->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::optional<std::string> Backend::window_title(std::string_view label) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    const char* title = gtk_window_get_title(GTK_WINDOW(found->second->window));
    // A window without a title reports an empty string rather than nullopt.
    return std::string(title ? title : "");
}

namespace {

struct OpenRequest {
    std::move_only_function<void(Result<void>)> done;
};

void opened(GObject*, GAsyncResult* result, gpointer data) {
    // Taking ownership here frees the request on both the success and the failure path.
    std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        request->done({});
    } else {
        // The message is copied before the error is cleared, because clearing frees it.
        std::string text = error ? error->message : "failed to open";
        g_clear_error(&error);
        request->done(fail(std::move(text)));
    }
}

}  // namespace

// done is called from opened once GIO finishes launching; the launch itself does not block the
// caller.
void Backend::open_default(std::string target, std::move_only_function<void(Result<void>)> done) {
    // The desktop's handler for the scheme, started by GIO: no shell is involved.
    g_app_info_launch_default_for_uri_async(target.c_str(), nullptr, nullptr, opened,
                                            new OpenRequest{std::move(done)});
}

namespace {

[[noreturn]] void setup_failed(std::string_view reason) {
    // process::fatal ends the process, so every failure during start is fatal.
    process::fatal(std::string(kFatalError) + "Failed to setup app: " + std::string(reason));
}

}  // namespace

// Windows configured with create set to false are skipped. Each label is reserved before it is
// validated and opened, and any error ends the process. The setup hook runs after all configured
// windows are open and receives a shared handle to the backend.
void Backend::start() {
    for (const auto& config : context_.config.windows) {
        if (!config.create) continue;
        {
            std::lock_guard lock(labels_mutex_);
            if (!labels_.insert(config.label).second) {
                setup_failed(label_taken(config.label));
            }
        }
        // The spec takes the basic fields from the config, while the config itself is passed as
        // the shape, so every other window option comes from it.
        WindowSpec spec{
            config.label,  config.url,       config.title,         config.width,
            config.height, config.resizable, config.always_on_top, config.always_on_bottom};
        if (auto valid = validate_label(config.label); !valid) {
            setup_failed(valid.error());
        }
        if (auto opened = open_window(spec, config); !opened) {
            setup_failed(opened.error());
        }
    }
    if (setup_) {
        if (auto done = setup_(shared_from_this()); !done) {
            setup_failed("error encountered during setup hook: " + done.error());
        }
    }
}

namespace {

// For benchmarks: reports every turn of the main loop that came more than 20 ms late, with the
// main thread's own CPU time in that span (busy, or waiting for a processor).
gboolean monitor_loop(gpointer data) {
    // Each turn compares the time since the previous turn with the 5 ms interval. A turn that
    // arrives 30 ms after the last one gives late = 25000 µs, which is above 20000, so it prints
    // "25.0 ms". On the first turn last->first is 0 and nothing is reported.
    auto* last = static_cast<std::pair<gint64, gint64>*>(data);
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    gint64 now = g_get_monotonic_time();
    // Thread CPU time, converted to microseconds to match g_get_monotonic_time.
    gint64 busy = cpu.tv_sec * 1000000 + cpu.tv_nsec / 1000;
    gint64 late = now - last->first - 5000;
    if (last->first != 0 && late > 20000) {
        std::fprintf(stderr, "kestrawind: main loop stalled %.1f ms (%.1f ms on the CPU)\n",
                     late / 1000.0, (busy - last->second) / 1000.0);
    }
    *last = {now, busy};
    return G_SOURCE_CONTINUE;
}

}  // namespace

void Backend::run() {
    end_on_uncaught_exceptions();
    // start is posted rather than called, so it runs on the loop's first turn, inside gtk_main.
    post_to_main([this] { start(); });
    gtk_main();
    // Runs after gtk_main returns, which happens once gtk_main_quit is called by exit or after the
    // last window closes.
    process::end_process(exit_status_);
}

}  // namespace kestrawind::platform::framework::gtk

namespace kestrawind::platform::framework {

// Consumes the builder. If initialise fails, the backend is dropped and only the error is
// returned.
Result<std::unique_ptr<Application>> Builder::build(ApplicationContext context) && {
    auto backend = std::make_shared<gtk::Backend>(std::move(context), std::move(plugins_),
                                                  std::move(handler_), std::move(known_),
                                                  std::move(setup_), std::move(invoke_key_));
    if (auto ready = backend->initialise(); !ready) return fail(ready.error());
    // The application owns the backend; the handle shares it for the life of the process.
    struct Owner : Application {
        std::shared_ptr<gtk::Backend> backend;
        // Each handle shares ownership of the backend, so a handle can outlive the Application
        // object.
        std::shared_ptr<AppHandle> handle() override { return backend; }
        [[noreturn]] void run() override { backend->run(); }
    };
    auto owner = std::make_unique<Owner>();
    owner->backend = std::move(backend);
    return std::unique_ptr<Application>(std::move(owner));
}

}  // namespace kestrawind::platform::framework
