#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "framework/app_handle.hpp"
#include "platform/result.hpp"

namespace kestrawind::shell {

// The background work the start-up begins, each on a detached thread of its own.
struct StartupRoutines {
    std::function<void()> autostart_engine;
    std::function<void(std::shared_ptr<framework::AppHandle>)> start_watcher;
};

// The engine autostart and the watcher start of the real system.
StartupRoutines default_startup_routines();

// The setup hook, run once on the main loop after the main window exists: the active suite's
// title on the main window, the two start-up threads, then the notification-area icon with the
// menu "show" / "quit". Fails only when the icon cannot be built, with the framework's text.
// A thread that cannot start ends the process ("failed to spawn thread", status 101).
Result<void> setup_app(std::shared_ptr<framework::AppHandle> app,
                       const StartupRoutines& routines = default_startup_routines());

// The tray menu's handler: "quit" exits with status 0; "show" shows and focuses the main window
// when it exists; any other id does nothing.
void on_tray_menu_event(framework::AppHandle& app, std::string_view menu_id);

}  // namespace kestrawind::shell
