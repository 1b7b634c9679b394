/*
 * Runs the start-up work of the setup hook and handles the tray menu. setup_app titles the main
 * window after the active suite and starts each routine that is set on its own detached thread. It
 * then registers a tray icon whose menu events are routed to on_tray_menu_event.
 */
#include "shell/setup.hpp"

#include <system_error>
#include <thread>

#include "config/suites.hpp"
#include "platform/process/end.hpp"
#include "shell/navigation.hpp"

namespace kestrawind::shell {

namespace {

// Creating a thread can throw std::system_error. That failure becomes the fatal process end rather
// than an exception escaping the setup hook.
template <class F>
void spawn_detached(F&& routine) {
    try {
        std::thread(std::forward<F>(routine)).detach();
    } catch (const std::system_error& error) {
        platform::process::fatal(std::string("failed to spawn thread: ") + error.what());
    }
}

}  // namespace

Result<void> setup_app(std::shared_ptr<framework::AppHandle> app, const StartupRoutines& routines) {
    const auto title = config::suite_title(config::current_suite());
    if (auto main = app->get_webview_window(kMainWindowLabel)) (void)main->set_title(title);

    if (routines.autostart_engine) spawn_detached(routines.autostart_engine);
    if (routines.start_watcher)
        spawn_detached([start = routines.start_watcher, app] { start(app); });

    framework::TraySpec tray{
        .id = {},  // the framework makes a fresh one
        .menu = {{"show", "Open " + title}, {"quit", "Quit Application"}},
        .menu_on_left_click = false,
        .on_menu_event =
            [weak = std::weak_ptr(app)](std::string_view id) {
                if (auto strong = weak.lock()) on_tray_menu_event(*strong, id);
            },
    };
    return app->add_tray_icon(std::move(tray));
}

void on_tray_menu_event(framework::AppHandle& app, std::string_view menu_id) {
    if (menu_id == "quit") {
        app.exit(0);
    } else if (menu_id == "show") {
        if (auto main = app.get_webview_window(kMainWindowLabel)) {
            (void)main->show();
            (void)main->set_focus();
        }
    }
}

}  // namespace kestrawind::shell
