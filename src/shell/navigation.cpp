/*
 * Serves the suite and window commands. One command reads the active suite, another points the
 * main window at a suite's workspace page, and a third focuses or opens one agent window per
 * skill. Agent windows are found again by the label "agent-" followed by the skill id.
 */
#include "shell/navigation.hpp"

#include "config/suites.hpp"

namespace kestrawind::shell {

std::string get_current_suite() {
    return config::current_suite();
}

bool navigate_to_suite(framework::AppHandle& app, std::string_view suite) {
    const auto identifier = config::normalize_suite(suite);
    // An identifier "alpha" gives "/alpha/workspace". The route is spliced into script text
    // unescaped.
    const auto route = "/" + identifier + "/workspace";
    auto main = app.get_webview_window(kMainWindowLabel);
    if (!main) return false;
    // Both requests are fire-and-forget: the page may be gone or busy, the answer stays true.
    (void)main->set_title(config::suite_title(identifier));
    (void)main->eval("window.location.pathname = '" + route + "';");
    return true;
}

Result<std::nullptr_t> spawn_agent(framework::AppHandle& app, const std::string& skill_id,
                                   const std::string& name) {
    const auto label = "agent-" + skill_id;
    // A second call for the same skill finds this label and only focuses that window.
    if (auto existing = app.get_webview_window(label)) {
        (void)existing->set_focus();
        return nullptr;
    }
    auto created = app.create_window({
        .label = label,
        .url = "/desktop?skill=" + skill_id,
        .title = "Kestrawind Command Center: " + name,
        .width = 1050,
        .height = 800,
        .resizable = true,
        .always_on_top = false,
        .always_on_bottom = false,
    });
    // Window creation fails when the framework refuses the label or options, and its error text is
    // passed back unchanged.
    if (!created) return fail(std::move(created.error()));
    return nullptr;
}

}  // namespace kestrawind::shell
