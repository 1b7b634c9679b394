#pragma once

// The GTK 3 + WebKitGTK backend: the host's native side over the toolkit. Only files in this
// folder include it.
//
// One file per concern: app_gtk.cpp (the backend object and the main loop), window_gtk.cpp
// (windows and their web views), client_webkit.cpp (the page client's transport: the isolated
// script world and its message handler), ipc_webkit.cpp (messages from pages and their replies),
// page_address_webkit.cpp (the address calls are judged by), scheme_webkit.cpp (the framework's
// own protocol), shell_open_gtk.cpp (the desktop's default handler), tray_gtk.cpp and
// tray_bus_gtk.cpp (notification-area icons), bench_hooks_gtk.cpp (what benchmarks switch on).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/gtk/holders.hpp"
#include "framework/host.hpp"
#include "framework/native.hpp"

namespace kestrawind::framework::gtk {

class TrayIcon;

// Runs `task` on the main loop (at default priority, so answers are not starved by redraws).
// Any thread.
void post_to_main(std::move_only_function<void()> task);

// Answers every request of the framework's protocol in the default web context, with `csp` (if
// not empty) as its content security policy. `csp` must outlive the web context. Main thread,
// once, after the toolkit is initialised.
void register_protocol(const std::string& csp);

// `image` as the toolkit's picture, sharing its pixels (`image` must outlive it); null when it has
// no pixels or they do not match its size.
Ref<GdkPixbuf> pixbuf_of(const Image& image);

// Keeps, beside `view`, the address of the page it shows: the address its calls are judged by.
// Set up once, before the view loads anything (main thread).
void follow_page_address(WebKitWebView* view);
// That address; empty before the first page is shown (main thread).
std::string page_address(WebKitWebView* view);

// The page client's transport in WebKit: a script for a script world of its own, in the top frame
// only, holding the invocation key, and the message handler registered for that world. No script
// of a page, in any frame, can reach the handler or the key.
inline constexpr const char* kIpcHandlerName = "kestrawind_ipc";
inline constexpr const char* kIsolatedWorld = "kestrawind";
// The isolated client with `key` in place: takes the page client's requests from its own
// top-level document, puts the key in front, posts them and hands the replies back the same way.
std::string isolated_client_script(std::string_view key);

// One window with its web view. Main thread only.
struct NativeWindow {
    WebviewId id = 0;
    GtkWidget* window = nullptr;    // the toolkit's until it is destroyed
    WebKitWebView* view = nullptr;  // inside `window`
    Ref<WebKitUserContentManager> content;
    // The handlers that reach this record, disconnected with it (before `content` goes).
    SignalConnection on_message;  // content: a call from the page
    SignalConnection on_load;     // view: a page loaded, or replaced by a new one
    SignalConnection on_destroy;  // window: closed
};

// What benchmarks switch on through the environment, read once at start. Main thread.
//   KESTRAWIND_BRIDGE_ECHO: a bare echo handler, "kestrawind_echo", in the page's own world of
//     every web view: the round trip the bridge is measured against.
//   KESTRAWIND_LOOP_MONITOR: from the first page loaded on, every turn of the main loop that came
//     more than 20 ms late is reported on standard error.
class BenchmarkHooks {
  public:
    BenchmarkHooks();
    ~BenchmarkHooks();
    BenchmarkHooks(const BenchmarkHooks&) = delete;
    BenchmarkHooks& operator=(const BenchmarkHooks&) = delete;

    // Adds the echo handler to a new web view's content, when it is switched on.
    void add_echo(WebKitUserContentManager* content);
    // A page finished loading: starts the loop monitor, once, when it is switched on.
    void page_loaded();

  private:
    static gboolean monitor_turn(gpointer data);

    bool echo_;
    bool monitor_;
    guint monitor_source_ = 0;
    gint64 last_turn_ = 0;      // monotonic time of the last turn, microseconds
    gint64 last_cpu_time_ = 0;  // the main thread's CPU time then, microseconds
};

class Backend : public NativeSide {
  public:
    explicit Backend(Host& host);
    ~Backend() override;

    // The toolkit and the framework's protocol.
    Result<void> initialise();

    void post(std::move_only_function<void()> task) override { post_to_main(std::move(task)); }
    void run_loop() override;
    void quit() override;
    Result<void> open_window(WebviewId id, const WindowConfig& config,
                             const std::string& address) override;
    void set_title(WebviewId id, const std::string& title) override;
    void show(WebviewId id) override;
    void focus(WebviewId id) override;
    void eval(WebviewId id, const std::string& script) override;
    void open_default(std::string target,
                      std::move_only_function<void(Result<void>)> done) override;
    Result<void> add_tray(TrayModel model) override;

    // The IPC handler of one web view.
    void on_message(NativeWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);

  private:
    NativeWindow* find(WebviewId id);
    // Adds the page scripts, the transport and its handler to a new web view's content.
    Result<void> add_page_client(NativeWindow& window);
    void load_changed(NativeWindow& window, WebKitLoadEvent event);
    void window_destroyed(NativeWindow* window);

    Host& host_;
    std::string csp_;              // the framework protocol's, for as long as the web context lives
    std::string isolated_script_;  // the transport's, key in place
    std::map<WebviewId, std::unique_ptr<NativeWindow>> windows_;
    std::vector<std::shared_ptr<TrayIcon>> trays_;
    BenchmarkHooks bench_hooks_;
};

}  // namespace kestrawind::framework::gtk
