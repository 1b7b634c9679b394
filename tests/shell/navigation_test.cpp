/*
 * Tests suite navigation and agent windows against a RecordingApp, which logs the window calls
 * each command makes. The tests cover the title and route chosen for different suite inputs, the
 * order of those two calls, the case with no main window, the active suite staying as it was after
 * navigating, agent windows created once per skill id and then focused, and label errors coming
 * back as the answer text.
 */
#include <gtest/gtest.h>

#include "framework/recording_app.hpp"
#include "shell/navigation.hpp"
#include "support/invoke.hpp"
#include "support/temp_home.hpp"

namespace framework = kestrawind::framework;
namespace shell = kestrawind::shell;
using kestrawind::testing::app_with_main_window;
using kestrawind::testing::invoke;
using kestrawind::testing::ScopedEnv;

namespace {

// The inputs include spaces and capitals, a name that maps to a compound title, and the empty
// string and an unknown name, which both map to the halvane title and route.
TEST(Navigation, MovesTheMainWindowTitleFirst) {
    struct Case {
        std::string suite, title, route;
    };
    const Case cases[] = {
        {"drovath", "Kestrawind: Drovath Ulmenor", "/drovath/workspace"},
        {"  DROV ", "Kestrawind: Drovath Ulmenor", "/drovath/workspace"},
        {"Morrin", "Kestrawind: Pellam / Morrin Quellet", "/pellam-quellet/workspace"},
        {"", "Kestrawind: Halvane Tessary", "/halvane/workspace"},
        {"unknown", "Kestrawind: Halvane Tessary", "/halvane/workspace"},
    };
    for (const auto& c : cases) {
        auto app = app_with_main_window();
        // The call returns true whenever a main window exists, including for the fallback cases.
        EXPECT_TRUE(shell::navigate_to_suite(*app, c.suite));
        const std::vector<std::string> expected = {
            "set_title main " + c.title,
            "eval main window.location.pathname = '" + c.route + "';",
        };
        // The log must hold the set_title call before the eval that sets the location pathname,
        // and nothing else.
        EXPECT_EQ(app->log(), expected) << c.suite;
    }
}

// A plain RecordingApp has no main window, so the call returns false and logs nothing.
TEST(Navigation, WithoutAMainWindowNothingHappens) {
    auto app = std::make_shared<framework::RecordingApp>();
    EXPECT_FALSE(shell::navigate_to_suite(*app, "drovath"));
    EXPECT_TRUE(app->log().empty());
}

// get_current_suite answers from KESTRAWIND_SUITE. Navigating answers "true" but leaves that
// answer unchanged.
TEST(Navigation, TheActiveSuiteStaysAfterNavigating) {
    ScopedEnv suite("KESTRAWIND_SUITE", "sundrel");
    auto app = app_with_main_window();
    EXPECT_EQ(invoke("get_current_suite", "{}", app).body, R"("sundrel")");
    auto moved = invoke("navigate_to_suite", R"({"suite":"drovath"})", app);
    EXPECT_TRUE(moved.ok);
    EXPECT_EQ(moved.body, "true");
    EXPECT_EQ(invoke("get_current_suite", "{}", app).body, R"("sundrel")");
}

// The window label is agent- followed by the skill id. A second call with the same skill id but a
// different name keeps the first title. After the two calls the window's focus_count is 1, and a
// different skill id gets a window of its own.
TEST(AgentWindows, CreatedOncePerSkillThenFocused) {
    auto app = app_with_main_window();
    auto first = invoke("spawn_agent", R"({"skillId":"audit","name":"Auditor"})", app);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.body, "null");
    auto again = invoke("spawn_agent", R"({"skillId":"audit","name":"Other"})", app);
    EXPECT_EQ(again.body, "null");
    invoke("spawn_agent", R"({"skillId":"notes","name":"Notes"})", app);

    auto window = app->window("agent-audit");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->spec.url, "/desktop?skill=audit");
    EXPECT_EQ(window->spec.title, "Kestrawind Command Center: Auditor");
    EXPECT_EQ(window->spec.width, 1050);
    EXPECT_EQ(window->spec.height, 800);
    EXPECT_TRUE(window->spec.resizable);
    EXPECT_FALSE(window->spec.always_on_top);
    EXPECT_FALSE(window->spec.always_on_bottom);
    EXPECT_EQ(window->focus_count, 1);
    EXPECT_TRUE(app->window("agent-notes").has_value());
}

// An empty skill id is accepted, which gives the label agent- and an empty skill in the URL.
TEST(AgentWindows, EmptyAndRefusedSkillIds) {
    auto app = app_with_main_window();
    EXPECT_EQ(invoke("spawn_agent", R"({"skillId":"","name":"n"})", app).body, "null");
    auto empty = app->window("agent-");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->spec.url, "/desktop?skill=");

    // A skill id with a space, ?, = or & makes a label the framework refuses. Its text becomes the
    // answer body, with ok false.
    auto refused = invoke("spawn_agent", R"({"skillId":"a b?c=1&d","name":"n"})", app);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body,
              "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
    // The process goes on answering.
    EXPECT_TRUE(invoke("get_current_suite", "{}", app).ok);
}

// RecordingApp is called directly here. A second create_window with a label already in use returns
// an error whose text is the one the test name says a racing creation is answered with.
TEST(AgentWindows, ARacingCreationIsAnsweredWithTheFrameworkText) {
    // The label was taken between the lookup and the creation.
    framework::RecordingApp app;
    ASSERT_TRUE(app.create_window({.label = "agent-x"}));
    auto again = app.create_window({.label = "agent-x"});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "a window with label `agent-x` already exists");
}

}  // namespace
