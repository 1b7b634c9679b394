#pragma once

// The one interface between the portable host (host.hpp) and a window backend's toolkit. A
// backend implements `NativeSide` and nothing above it: windows by label, start order, exit rules,
// the bridge, transfers and events are the host's. Only the backend's own folder includes the
// toolkit's headers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/context.hpp"
#include "framework/tray.hpp"
#include "platform/result.hpp"

namespace kestrawind::framework {

class Host;

// The host's number for one web view, for the life of the process (never reused).
using WebviewId = std::uint64_t;

// The toolkit's side. Every call is made on the main loop, except `post`.
class NativeSide {
  public:
    virtual ~NativeSide() = default;

    // Any thread: runs `task` on the main loop, after what is already queued.
    virtual void post(std::move_only_function<void()> task) = 0;
    // Runs the main loop on the calling (main) thread until `quit`.
    virtual void run_loop() = 0;
    virtual void quit() = 0;

    // Opens a window with a web view for `id`, shaped by `config` (label, title, size, the
    // flags the backend honours), that loads `address` (absolute). Every page the view shows gets
    // the host's page scripts and the backend's transport before its own scripts. The backend
    // reports the view's messages, replaced pages and its end to the host.
    virtual Result<void> open_window(WebviewId id, const WindowConfig& config,
                                     const std::string& address) = 0;
    virtual void set_title(WebviewId id, const std::string& title) = 0;
    virtual void show(WebviewId id) = 0;
    // Brings the window forward and focuses its web view; a minimised window stays minimised.
    virtual void focus(WebviewId id) = 0;
    // Evaluates `script` in the page; nobody waits for its result.
    virtual void eval(WebviewId id, const std::string& script) = 0;

    // Opens `target` (a URL) with the desktop's default handler; `done` gets the outcome, now or
    // later, on the main loop.
    virtual void open_default(std::string target,
                              std::move_only_function<void(Result<void>)> done) = 0;

    // Shows a notification-area icon; its menu's choices go to `model.choose` on the main loop.
    virtual Result<void> add_tray(TrayModel model) = 0;
};

// Made by the window backend the application links: initialises the toolkit and registers the
// framework's protocol (answered "404 Not Found" with the configured content security policy).
// No window exists yet. Main thread.
Result<std::unique_ptr<NativeSide>> create_native_side(Host& host);

}  // namespace kestrawind::framework
