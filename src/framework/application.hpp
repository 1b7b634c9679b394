#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/bridge.hpp"
#include "framework/context.hpp"
#include "framework/plugin.hpp"
#include "platform/result.hpp"

namespace kestrawind::framework {

// Runs once on the main loop, right after the configured windows exist. An error ends the
// process ("Failed to setup app: error encountered during setup hook: ...").
using SetupHook = std::function<Result<void>(std::shared_ptr<AppHandle> app)>;

// A built application: windows, tray icons and the bridge, ready to run.
class Application {
  public:
    virtual ~Application() = default;

    virtual std::shared_ptr<AppHandle> handle() = 0;

    // Runs the main loop on the calling (main) thread. At its start the configured windows are
    // created and the setup hook runs. Ends the process: status 0 when the last window closes,
    // the requested status on `AppHandle::exit`, 101 on a failure inside the loop.
    [[noreturn]] virtual void run() = 0;
};

// Collects what the application is made of. Makes the process's invocation key.
class Builder {
  public:
    Builder();

    Builder& plugin(Plugin plugin);
    // `known` tells the names `handler` serves, so that a call sent in pieces is answered
    // "Command NAME not found" before its pieces come.
    Builder& invoke_handler(InvokeHandler handler, CommandFilter known = {});
    Builder& setup(SetupHook hook);

    // Makes the host over the native side of the window backend the executable links: the
    // toolkit is initialised, the framework's protocol registered and the configured tray icon
    // shown. No window exists yet. Defined apart (build.cpp), so that programs without a backend
    // link the rest.
    Result<std::unique_ptr<Application>> build(ApplicationContext context) &&;

    const std::vector<Plugin>& plugins() const { return plugins_; }

  private:
    std::vector<Plugin> plugins_;
    InvokeHandler handler_;
    CommandFilter known_;
    SetupHook setup_;
    std::string invoke_key_;
};

// How the framework's own fatal failures begin on standard error: "fatal error: MESSAGE", then
// the process ends with status 101 (`platform::process::fatal`).
inline constexpr std::string_view kFatalError = "fatal error: ";

// From now on an exception that nothing catches (one leaving a callback of the main loop, say)
// ends the process like a failure of start-up: "fatal error: ..." and status 101, never an abort.
void end_on_uncaught_exceptions();

}  // namespace kestrawind::framework
