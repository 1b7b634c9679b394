#pragma once

// The GTK 3 + WebKitGTK backend's own declarations. Only files in this folder include it.
//
// One file per concern: app_gtk.cpp (the backend object and the main loop), window_gtk.cpp
// (windows and their web views), scheme_gtk.cpp (the framework's own protocol), ipc_gtk.cpp (calls
// from pages), page_address_gtk.cpp, shell_open_gtk.cpp (the desktop's default handler),
// tray_gtk.cpp, bench_hooks_gtk.cpp (what benchmarks switch on) and start_gtk.cpp (the loop's
// first turn and the builder).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/application.hpp"
#include "platform/framework/bridge.hpp"
#include "platform/framework/events.hpp"
#include "platform/framework/gtk/holders.hpp"
#include "platform/framework/plugin.hpp"
#include "platform/framework/transfer.hpp"

namespace kestrawind::platform::framework::gtk {

class TrayIcon;

// The framework's own protocol. Its asset table is empty: every request is answered "not found".
inline constexpr const char* kProtocolScheme = "kestrawind";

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

// One window with its web view. Main thread only.
struct NativeWindow {
    std::string label;
    std::uint64_t webview_id = 0;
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

class Backend : public AppHandle, public PluginHost, public std::enable_shared_from_this<Backend> {
  public:
    Backend(ApplicationContext context, std::vector<Plugin> plugins, InvokeHandler handler,
            CommandFilter known, SetupHook setup, std::string invoke_key);
    ~Backend() override;

    // Step of the build: toolkit, protocol, configured tray icon.
    Result<void> initialise();

    // AppHandle (any thread).
    std::shared_ptr<Window> get_webview_window(std::string_view label) override;
    Result<void> create_window(WindowSpec spec) override;
    void emit(std::string_view name, std::string payload_json) override;
    Result<void> add_tray_icon(TraySpec spec) override;
    void exit(int status) override;

    // PluginHost (main thread).
    AppHandle& app() override { return *this; }
    const ApplicationContext& context() const override { return context_; }
    EventHub& events() override { return events_; }
    void eval_in_webview(std::uint64_t webview_id, std::string script) override;
    std::optional<std::string> window_title(std::string_view label) override;
    void open_default(std::string target,
                      std::move_only_function<void(Result<void>)> done) override;

    // Runs the main loop; ends the process.
    [[noreturn]] void run();

    // Used by the window handles (any thread): whether `label` is open or being opened, and
    // running `task` on the main loop with the live window (skipped once it is gone).
    bool has_label(std::string_view label);
    void with_window(std::string label, std::move_only_function<void(NativeWindow&)> task);

    // The IPC handler of one web view (main thread).
    void on_message(NativeWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    // A web view's page is gone: so are its pieces in transit and its answers waiting.
    void forget_transfers(std::uint64_t webview_id);
    // A web view's page has loaded, or a new one has replaced it (main thread).
    void load_changed(NativeWindow& window, WebKitLoadEvent event);

  private:
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    void run_on_main(std::move_only_function<void()> task);
    void start();  // the loop's first turn: configured windows, then the setup hook
    Result<void> open_window(const WindowSpec& spec, const WindowConfig& shape);
    void window_destroyed(NativeWindow* window);
    // `picture` defaults to the configured tray image.
    Result<void> build_tray_icon(TraySpec spec, const Image* picture = nullptr);

    ApplicationContext context_;
    std::string csp_;  // the framework protocol's, for as long as the web context lives
    std::unique_ptr<Bridge> bridge_;
    SetupHook setup_;
    std::string invoke_key_;
    std::vector<std::string> page_scripts_;  // the page's own world
    std::string isolated_script_;            // the isolated world's, key already in place
    std::unique_ptr<Intake> intake_;
    EventHub events_;
    std::thread::id main_thread_;

    // Main thread.
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
    std::map<std::uint64_t, NativeWindow*> by_id_;
    std::uint64_t next_webview_id_ = 1;
    std::vector<std::shared_ptr<TrayIcon>> trays_;
    int exit_status_ = 0;
    BenchmarkHooks bench_hooks_;

    // Labels of open windows and of windows being opened; guards create_window races.
    std::mutex labels_mutex_;
    std::set<std::string, std::less<>> labels_;
    std::atomic<std::uint64_t> tray_counter_{0};
};

}  // namespace kestrawind::platform::framework::gtk
