#pragma once

// The Win32 + WebView2 backend: the host's native side over Win32 windows and the WebView2 engine.
// Only files in this folder include it.
//
// One file per concern, named for the library it leans on: app_win32.cpp (the backend object, the
// thread's COM apartment, DPI awareness and the message loop), window_win32.cpp (top-level
// windows), view_webview2.cpp (the environment and each window's controller, settings and events),
// ipc_webview2.cpp (messages from pages and their replies), client_webview2.cpp (the page
// client's transport), scheme_webview2.cpp (the framework's own protocol), shell_open_win32.cpp
// (the desktop's default handler), tray_icons_win32.cpp (the backend's notification-area icons and
// window icons, made by tray_win32.cpp and icon_win32.cpp).

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/host.hpp"
#include "framework/native.hpp"
#include "framework/win32/client_webview2.hpp"
#include "framework/win32/com.hpp"
#include "framework/win32/icon_win32.hpp"
#include "framework/win32/tray_win32.hpp"
#include "framework/win32/webview2.hpp"

namespace kestrawind::framework::win32 {

// Runs `task` on the main loop, after what is already queued there. Any thread; a task posted
// after the loop has ended never runs.
void post_to_main(std::move_only_function<void()> task);

// The class of the top-level windows (window_win32.cpp). Main thread, once.
Result<void> register_window_class();

// The framework's protocol as the engine can serve it. WebView2 lets a host answer requests of
// addresses it can already load (http and https), not of a scheme of its own, so the protocol's
// pages are served under one reserved host name of the loopback domain (which never reaches the
// network: the engine resolves every *.localhost itself and our filter answers first). The host
// knows those pages by the protocol's own scheme, so addresses are translated both ways here.
inline constexpr std::wstring_view kProtocolOrigin = L"http://kestrawind.localhost";
// `address` in the form the engine loads: the protocol's addresses under kProtocolOrigin.
std::string engine_address(const std::string& address);
// `address` as the engine reports it, in the host's form: kProtocolOrigin back to the protocol.
std::string host_address(std::string_view address);

// One window with its web view. Main thread only.
class Backend;

struct NativeWindow {
    Backend* backend = nullptr;
    WebviewId id = 0;
    HWND hwnd = nullptr;
    std::string address;  // what the view loads first, in the engine's form
    ComPtr<webview2::ICoreWebView2Controller> controller;
    ComPtr<webview2::ICoreWebView2> view;
    // Scripts handed to the page before its view exists, or before the page scripts are in place;
    // run in order once they are.
    std::vector<std::string> pending_evals;
    bool ready = false;  // the view has its scripts and has been sent to `address`
    std::size_t scripts_pending = 0;
};

class Backend : public NativeSide {
  public:
    explicit Backend(Host& host);
    ~Backend() override;

    // COM, DPI awareness, the window classes and the engine's environment (asynchronous: an error
    // here means the engine cannot be started at all).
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

    // The window procedure's share (window_win32.cpp).
    LRESULT window_message(NativeWindow& window, UINT message, WPARAM wparam, LPARAM lparam);

  private:
    NativeWindow* find(WebviewId id);
    Result<void> start_environment();
    void environment_created(HRESULT result, webview2::ICoreWebView2Environment* environment);
    void create_view(NativeWindow& window);
    void view_created(WebviewId id, HRESULT result, webview2::ICoreWebView2Controller* controller);
    void configure_view(NativeWindow& window);
    void add_page_scripts(NativeWindow& window);
    void view_ready(NativeWindow& window);
    void fit_view(NativeWindow& window);
    void run_script(NativeWindow& window, const std::string& script);
    // Events of one view.
    void on_message(WebviewId id, webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_new_window(WebviewId id, webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
    void on_process_failed(WebviewId id, webview2::ICoreWebView2ProcessFailedEventArgs* args);
    void on_resource(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
    void window_destroyed(WebviewId id);
    // Gives a new window the application's icons (made once, kept for the process's life).
    void set_icons(HWND hwnd);

    Host& host_;
    std::string transport_script_;  // key in place
    std::string csp_;
    bool com_initialised_ = false;
    bool ending_ = false;  // the backend goes: closed windows are no news to the host
    ComPtr<webview2::ICoreWebView2Environment> environment_;
    // What ExecuteScript calls back: nobody waits for an evaluated script's result.
    ComPtr<webview2::ICoreWebView2ExecuteScriptCompletedHandler> ignore_result_;
    // Windows opened before the environment exists, in order.
    std::deque<WebviewId> waiting_for_environment_;
    std::map<WebviewId, std::unique_ptr<NativeWindow>> windows_;
    std::unique_ptr<TrayIcons> trays_;  // made with the first icon
    std::optional<WindowIcons> window_icons_;
};

}  // namespace kestrawind::framework::win32
