#pragma once

// The portable host: everything about windows and pages that is the same on every system. It owns
// the window registry (labels are reserved before a window opens, so two racing `create_window`
// calls cannot both win), the start order (configured windows, then the setup hook), the exit
// rules (the last window closed ends with 0), the bridge and the intake of page messages, events
// to every page, and the exit status. It reaches the toolkit only through `NativeSide`.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/application.hpp"
#include "framework/bridge.hpp"
#include "framework/events.hpp"
#include "framework/native.hpp"
#include "framework/plugin.hpp"
#include "framework/transfer.hpp"

namespace kestrawind::framework {

// The framework's own protocol. Its asset table is empty: every request is answered "not found".
inline constexpr std::string_view kProtocolScheme = "kestrawind";

class Host : public AppHandle, public PluginHost, public std::enable_shared_from_this<Host> {
  public:
    struct Parts {
        std::vector<Plugin> plugins;
        InvokeHandler handler;
        CommandFilter known;
        SetupHook setup;
        std::string invoke_key;
    };

    // Made on the main thread, which it takes as the main loop's.
    Host(ApplicationContext context, Parts parts);
    ~Host() override;

    // Takes the toolkit's side (once, before anything else) and shows the configured tray icon.
    Result<void> attach(std::unique_ptr<NativeSide> native);

    // Runs the main loop: the configured windows open and the setup hook runs in its first turn.
    // Returns the exit status once the loop ends. Main thread.
    int run();

    // AppHandle (any thread).
    std::shared_ptr<Window> get_webview_window(std::string_view label) override;
    Result<void> create_window(WindowSpec spec) override;
    void emit(std::string_view name, std::string payload_json) override;
    Result<void> add_tray_icon(TraySpec spec) override;
    void exit(int status) override;

    // PluginHost (main loop).
    AppHandle& app() override { return *this; }
    const ApplicationContext& context() const override { return context_; }
    EventHub& events() override { return events_; }
    void eval_in_webview(WebviewId id, std::string script) override;
    std::optional<std::string> window_title(std::string_view label) override;
    void open_default(std::string target,
                      std::move_only_function<void(Result<void>)> done) override;

    // What the native side tells the host (main loop).
    //
    // The scripts every page gets before its own, in order: the page client, then each plugin's.
    // The backend adds its transport, which alone may hold the invocation key.
    const std::vector<std::string>& page_scripts() const { return page_scripts_; }
    const std::string& invoke_key() const { return invoke_key_; }
    // One message from the top-level page of `id`; `page_address` is that page's address as the
    // engine reports it, never what the page says. `reply` is called once, now or later (or never
    // for a message without the key).
    void receive(WebviewId id, std::string_view page_address, std::string_view message,
                 Intake::Reply reply);
    // The page of `id`, at `page_address` as the engine reports it, asked for a new window at
    // `target` (a link with target "_blank", `window.open`). No engine window is made: the target
    // goes to the shell plugin's open when the access rules let that page call it, as the page
    // client's link handler would.
    void open_link(WebviewId id, std::string_view page_address, std::string target);
    // A new page replaced the one `id` showed: its listeners, pieces and answers are gone.
    void page_replaced(WebviewId id);
    // The window of `id` is gone. The last one ends the loop with status 0.
    void window_closed(WebviewId id);

    // Pieces and answers held for the page of `id` now (tests).
    std::size_t held(WebviewId id) const { return intake_->held(id); }

  private:
    struct OpenWindow {
        std::string label;
        std::string title;
    };
    class WindowRef;

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    void run_on_main(std::move_only_function<void()> task);
    bool has_label(std::string_view label);
    // Runs `task` on the main loop with the id of the window labelled `label`, if it is open then.
    void with_window(std::string label, std::move_only_function<void(WebviewId)> task);
    void start();
    Result<void> open_window(const WindowConfig& config);
    // `picture` defaults to the configured tray image.
    Result<void> build_tray_icon(TraySpec spec, const Image* picture = nullptr);

    ApplicationContext context_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<Intake> intake_;
    SetupHook setup_;
    std::string invoke_key_;
    std::vector<std::string> page_scripts_;
    EventHub events_;
    std::thread::id main_thread_;
    std::unique_ptr<NativeSide> native_;

    // Main loop.
    std::map<WebviewId, OpenWindow> windows_;
    std::map<std::string, WebviewId, std::less<>> by_label_;
    WebviewId next_id_ = 1;
    std::uint64_t next_tray_ = 0;
    int exit_status_ = 0;

    // Labels of open windows and of windows being opened; guards create_window races.
    std::mutex labels_mutex_;
    std::set<std::string, std::less<>> labels_;
};

}  // namespace kestrawind::framework
