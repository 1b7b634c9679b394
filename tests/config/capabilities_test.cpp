/*
 * Checks the command permissions the application grants: the resolved capability set for a hosted
 * origin, the permission manifests it draws on, and the verdicts an AccessGate built from both
 * gives for pages of each kind. kGranted names every key the resolved set must hold, so any key
 * added or removed fails the first test. The last test checks that the development build's gate
 * lets through only its own server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "config/capabilities.hpp"
#include "framework/access.hpp"

namespace kestrawind::config {
namespace {

// The 93 granted keys, in ascending byte order.
const std::vector<std::string> kGranted = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|toolkit_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

constexpr std::string_view kHosted = "https://app.example.test";

TEST(Capabilities, GrantedKeysInOrderWithTheirEntries) {
    auto resolved = resolved_capabilities(kHosted);
    ASSERT_TRUE(resolved) << resolved.error();
    // The list itself is checked first, its count and its order, so that the comparison at the end
    // proves something.
    ASSERT_EQ(kGranted.size(), 93u);
    ASSERT_TRUE(std::is_sorted(kGranted.begin(), kGranted.end()));

    std::vector<std::string> keys;
    // The keys must arrive in ascending order, since they are compared with the sorted kGranted at
    // the end.
    for (const auto& [key, entries] : resolved->allowed_commands) {
        keys.push_back(key);
        // Each grant of a key adds three entries; shell open is granted twice, so it has 2 x 3 = 6
        // and every other key 3.
        std::size_t expected = key == "plugin:shell|open" ? 6 : 3;
        ASSERT_EQ(entries.size(), expected) << key;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            EXPECT_EQ(entry.windows, std::vector<std::string>{"*"});
            EXPECT_TRUE(entry.webviews.empty());
            switch (i % 3) {
                case 0:
                    EXPECT_EQ(entry.context.kind, framework::ExecutionContext::local) << key;
                    break;
                case 1:
                    ASSERT_EQ(entry.context.kind, framework::ExecutionContext::remote);
                    EXPECT_EQ(entry.context.url->source(), kHosted);
                    break;
                case 2:
                    ASSERT_EQ(entry.context.kind, framework::ExecutionContext::remote);
                    EXPECT_EQ(entry.context.url->source(), std::string(kHosted) + "/*");
                    break;
            }
        }
    }
    EXPECT_EQ(keys, kGranted);
    // Nothing is denied and no application ACL applies, so only the allow lists decide.
    EXPECT_TRUE(resolved->denied_commands.empty());
    EXPECT_FALSE(resolved->has_app_acl);
}

TEST(Capabilities, ManifestsAndTheirCounts) {
    auto manifests = permission_manifests();
    std::vector<std::string> names;
    for (const auto& [name, manifest] : manifests)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                         "core:resources", "core:tray", "core:webview", "core:window", "shell"}));

    // The core manifest grants nothing itself; its default set only names the default sets of the
    // nine core manifests, in this order.
    const auto& core = manifests.at("core");
    EXPECT_TRUE(core.permissions.empty());
    ASSERT_EQ(core.sets.size(), 1u);
    EXPECT_EQ(core.sets.at("default").permissions,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));

    struct Count {
        std::string manifest;
        std::size_t commands, permissions, granted;
    };
    // Per manifest: its commands, its permissions, two per command (one allow, one deny), so 15
    // commands give 30, and the size of its default set. The granted column sums to
    // 8+4+5+22+8+1+12+4+28+1 = 93, the size of kGranted.
    const Count counts[] = {
        {"core:app", 15, 30, 8},   {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},
        {"core:menu", 22, 44, 22}, {"core:path", 8, 16, 8},     {"core:resources", 1, 2, 1},
        {"core:tray", 12, 24, 12}, {"core:webview", 18, 36, 4}, {"core:window", 78, 156, 28},
        {"shell", 5, 10, 1},
    };
    for (const auto& c : counts) {
        const auto& manifest = manifests.at(c.manifest);
        EXPECT_EQ(manifest.permissions.size(), c.permissions) << c.manifest;
        std::size_t allows = 0;
        for (const auto& [key, permission] : manifest.permissions) {
            EXPECT_EQ(key, permission.identifier);
            // Each permission either allows or denies exactly one thing, never both and never
            // neither.
            EXPECT_EQ(permission.allow.size() + permission.deny.size(), 1u) << key;
            // With one allow per command, counting the allow- keys gives the command count.
            allows += key.starts_with("allow-");
        }
        EXPECT_EQ(allows, c.commands) << c.manifest;
        ASSERT_EQ(manifest.sets.size(), 1u);
        const auto& defaults = manifest.sets.at("default");
        EXPECT_EQ(defaults.description, "");
        EXPECT_EQ(defaults.permissions.size(), c.granted) << c.manifest;
    }
    // The names follow the command: emit_to gives allow-emit-to and deny-emit-to.
    EXPECT_TRUE(manifests.at("core:event").permissions.contains("allow-emit-to"));
    EXPECT_TRUE(manifests.at("core:event").permissions.contains("deny-emit-to"));
    EXPECT_EQ(manifests.at("shell").sets.at("default").permissions,
              std::vector<std::string>{"allow-open"});
}

// The decisions for each kind of page, with the release build's hosted origin as the
// front-end location.
TEST(Capabilities, DecisionsByKindOfPage) {
    auto resolved = resolved_capabilities(kHosted);
    ASSERT_TRUE(resolved);
    // The gate adds the front-end location, a list holding kestrawind, whose pages the cases below
    // treat like the front end's own, and the key that every call must carry.
    framework::AccessAuthority authority(permission_manifests(), std::move(*resolved));
    auto frontend = framework::Url::parse(std::string(kHosted) + "/");
    ASSERT_TRUE(frontend);
    framework::AccessGate gate(authority, *frontend, {"kestrawind"}, "key");

    using V = framework::Decision::Verdict;
    struct Case {
        std::string page;
        V own, granted, other;
    };
    // Per page: the verdict for application commands, for granted plugin commands and for plugin
    // commands that are not granted. Only the front-end origin and the kestrawind page pass: the
    // host is compared without regard to case, and an explicit 443 counts as the default https
    // port. Another scheme, port or subdomain, the development server, about:blank and an empty
    // page are refused everything.
    const Case cases[] = {
        {"https://app.example.test/halvane/workspace", V::to_app, V::to_plugin, V::refuse},
        {"https://app.example.test/desktop?skill=x#top", V::to_app, V::to_plugin, V::refuse},
        {"https://APP.example.test:443/", V::to_app, V::to_plugin, V::refuse},
        {"kestrawind://localhost/index.html", V::to_app, V::to_plugin, V::refuse},
        {"http://app.example.test/", V::refuse, V::refuse, V::refuse},
        {"https://app.example.test:8443/", V::refuse, V::refuse, V::refuse},
        {"https://sub.app.example.test/", V::refuse, V::refuse, V::refuse},
        {"https://evil.test/", V::refuse, V::refuse, V::refuse},
        {"http://localhost:3000/halvane/workspace", V::refuse, V::refuse, V::refuse},
        {"about:blank", V::refuse, V::refuse, V::refuse},
        {"", V::refuse, V::refuse, V::refuse},
    };
    for (const auto& c : cases) {
        for (const char* window : {"main", "agent-writer"}) {
            // Both window arguments get the same name, and each case runs for two names, so the
            // verdict must not depend on the window.
            EXPECT_EQ(gate.decide("get_current_suite", "key", c.page, window, window).verdict,
                      c.own)
                << c.page;
            // An unknown name gets the same verdict as a real application command, so the gate
            // alone does not reject it.
            EXPECT_EQ(gate.decide("no_such_command", "key", c.page, window, window).verdict, c.own)
                << c.page;
            EXPECT_EQ(gate.decide("plugin:window|title", "key", c.page, window, window).verdict,
                      c.granted)
                << c.page;
            EXPECT_EQ(gate.decide("plugin:event|listen", "key", c.page, window, window).verdict,
                      c.granted)
                << c.page;
            // None of these keys is in kGranted, so even the front end's own pages are refused
            // them, although their manifests declare them.
            for (const char* other :
                 {"plugin:window|close", "plugin:window|set_title", "plugin:shell|execute",
                  "plugin:shell|spawn", "plugin:webview|create_webview_window"}) {
                EXPECT_EQ(gate.decide(other, "key", c.page, window, window).verdict, c.other)
                    << c.page << " " << other;
            }
        }
    }

    // The answer also carries the plugin and the command, split from the key at the bar.
    auto open =
        gate.decide("plugin:shell|open", "key", "https://app.example.test/x", "main", "main");
    EXPECT_EQ(open.verdict, V::to_plugin);
    EXPECT_EQ(open.plugin, "shell");
    EXPECT_EQ(open.plugin_command, "open");
    EXPECT_EQ(open.entries.size(), 2u);  // the local entry of each grant

    // A wrong or missing key drops the call whatever the page and the command.
    for (const char* key : {"", "kez", "key ", "KEY"}) {
        // The key is compared exactly: an empty key, one wrong letter, a trailing blank or a
        // change of case drops the call, which is a different verdict from refuse.
        EXPECT_EQ(gate.decide("get_current_suite", key, "https://app.example.test/", "main", "main")
                      .verdict,
                  V::drop);
    }
}

// With the development location as the front end, only that exact origin, localhost on port 3000,
// reaches the application; another port or the loopback address written as a number is refused.
TEST(Capabilities, TheDevelopmentBuildTreatsItsServerAsLocal) {
    auto context = build_app_context();
    framework::AccessGate gate(context.authority, context.config.dev_location, {"kestrawind"}, "k");
    using V = framework::Decision::Verdict;
    EXPECT_EQ(
        gate.decide("get_current_suite", "k", "http://localhost:3000/x", "main", "main").verdict,
        V::to_app);
    EXPECT_EQ(
        gate.decide("get_current_suite", "k", "http://127.0.0.1:3001/", "main", "main").verdict,
        V::refuse);
    EXPECT_EQ(
        gate.decide("get_current_suite", "k", "http://localhost:3001/", "main", "main").verdict,
        V::refuse);
}

}  // namespace
}  // namespace kestrawind::config
