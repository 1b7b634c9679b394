/*
 * Checks the start-up hook and the tray menu handler. For each suite, setup_app sets the main
 * window's title, runs the engine and watcher routines, and builds one tray icon with a "show" and
 * a "quit" entry. The watcher routine is given the app's own handle. A failed icon build comes
 * back as the hook's error. On the tray menu, "show" shows and focuses the main window, "quit"
 * exits with status 0, and every other id, matched by case, does nothing.
 */
#include <gtest/gtest.h>

#include <future>

#include "framework/recording_app.hpp"
#include "shell/setup.hpp"
#include "support/invoke.hpp"
#include "support/temp_home.hpp"
#include "workspace/watcher.hpp"

namespace framework = kestrawind::framework;
namespace shell = kestrawind::shell;
using kestrawind::testing::app_with_main_window;
using kestrawind::testing::ScopedEnv;

namespace {

TEST(SetupHook, TitleThreadsThenTheMenuIcon) {
    struct Case {
        std::string suite, title;
    };
    // An empty suite and two named ones, each with its own title, which also appears in the tray's
    // show entry.
    const Case cases[] = {
        {"", "Kestrawind: Halvane Tessary"},
        {"drovath", "Kestrawind: Drovath Ulmenor"},
        {"pellam", "Kestrawind: Pellam / Morrin Quellet"},
    };
    for (const auto& c : cases) {
        ScopedEnv suite("KESTRAWIND_SUITE", c.suite);
        auto app = app_with_main_window();
        // The routines may run on other threads, so each one sets a promise, and the test waits on
        // both before it looks at the app.
        std::promise<void> engine, watcher;
        std::promise<std::shared_ptr<framework::AppHandle>> handle;
        shell::StartupRoutines routines{
            [&] { engine.set_value(); },
            [&](std::shared_ptr<framework::AppHandle> given) {
                handle.set_value(given);
                watcher.set_value();
            },
        };
        ASSERT_TRUE(shell::setup_app(app, routines));
        engine.get_future().wait();
        watcher.get_future().wait();
        EXPECT_EQ(handle.get_future().get(), app);

        auto window = app->window("main");
        EXPECT_EQ(window->spec.title, c.title);
        EXPECT_EQ(window->spec.url, "/halvane/workspace");  // the page is not changed
        auto log = app->log();
        // Two log entries: the title set comes first; the second entry is not checked here.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], "set_title main " + c.title);
        auto trays = app->tray_icons();
        ASSERT_EQ(trays.size(), 1u);
        EXPECT_FALSE(trays[0].menu_on_left_click);
        ASSERT_EQ(trays[0].menu.size(), 2u);
        EXPECT_EQ(trays[0].menu[0].id, "show");
        EXPECT_EQ(trays[0].menu[0].text, "Open " + c.title);
        EXPECT_EQ(trays[0].menu[1].id, "quit");
        EXPECT_EQ(trays[0].menu[1].text, "Quit Application");
    }
}

TEST(SetupHook, AFailedIconBuildIsReturnedAndAMissingWindowIsNot) {
    // No window is made, so the app has no main window; the hook still reaches the icon build, and
    // only the icon's error comes back.
    auto app = std::make_shared<framework::RecordingApp>();
    app->fail_next_tray_icon("no tray here");
    auto result = shell::setup_app(app, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "no tray here");
}

TEST(TrayMenu, ShowQuitAndOtherIds) {
    auto app = app_with_main_window();
    // Ids are matched exactly: an unknown id, and "Show" in another case, leave the log empty.
    shell::on_tray_menu_event(*app, "other");
    shell::on_tray_menu_event(*app, "Show");
    EXPECT_TRUE(app->log().empty());

    shell::on_tray_menu_event(*app, "show");
    EXPECT_EQ(app->log(), (std::vector<std::string>{"show main", "set_focus main"}));
    EXPECT_FALSE(app->exit_status().has_value());

    // With the window closed, "show" adds nothing to the log.
    app->close_window("main");
    shell::on_tray_menu_event(*app, "show");
    EXPECT_EQ(app->log().size(), 2u);

    shell::on_tray_menu_event(*app, "quit");
    EXPECT_EQ(app->exit_status(), 0);
}

TEST(TrayMenu, TheIconsHandlerReachesTheMenuHandler) {
    // std::nullopt removes the variable, so the default suite is used.
    ScopedEnv suite("KESTRAWIND_SUITE", std::nullopt);
    auto app = app_with_main_window();
    ASSERT_TRUE(shell::setup_app(app, {}));
    app->tray_icons()[0].on_menu_event("quit");
    EXPECT_EQ(app->exit_status(), 0);
}

// The start-up's watcher routine is the watcher's own start routine, which every other path to the
// watcher takes too: one watcher runs however it was started.
TEST(SetupHook, StartsTheWatcherThroughItsOneStartRoutine) {
    using Start = void (*)(std::shared_ptr<framework::AppHandle>);
    const auto routines = shell::default_startup_routines();
    // target<Start> is non-null only when the std::function holds exactly this function-pointer
    // type.
    const auto* start = routines.start_watcher.target<Start>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(*start, &kestrawind::workspace::start_watcher_on_startup);
}

}  // namespace
