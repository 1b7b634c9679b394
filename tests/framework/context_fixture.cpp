/*
 * Builds the application context that the framework tests share. test_context fills in the config
 * fields the tests read back: the name, version and identifier, one main window, a tray icon, both
 * locations, development mode and the shell plugin's open setting. It sets one 2 x 2 Image as both
 * the window icon and the tray icon. It adds an AccessAuthority from local_grants and the two
 * client scripts. The helpers live in an unnamed namespace, so only test_context is visible
 * outside this file.
 */
#include "framework/context_fixture.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "framework/acl.hpp"
#include "framework/client_scripts.hpp"

namespace kestrawind::testing {

namespace {

// A 2 x 2 picture: red, green, blue and a half-transparent white.
constexpr std::array<std::uint8_t, 16> kIconPixels = {
    0xff, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0x80,
};

// Every command listed here gets a grant for local pages, and nothing else is granted. Any command
// left out, such as plugin:window|close or plugin:shell|execute, is therefore answered "not
// allowed by ACL".
constexpr const char* kGranted[] = {
    "plugin:app|identifier", "plugin:app|name",     "plugin:app|version",    "plugin:event|emit",
    "plugin:event|emit_to",  "plugin:event|listen", "plugin:event|unlisten", "plugin:shell|open",
    "plugin:tray|new",       "plugin:window|title",
};

// Parses a fixed address and throws invalid_argument with the parse error appended. A mistyped
// literal then fails the fixture at once instead of leaving an empty result behind.
framework::Url url(std::string_view text) {
    auto parsed = framework::Url::parse(text);
    if (!parsed) throw std::invalid_argument(std::string(text) + ": " + parsed.error());
    return *parsed;
}

framework::AccessAuthority local_grants() {
    framework::ResolvedCapabilities resolved;
    for (const char* command : kGranted) {
        // operator[] creates the command's list on first use. A name listed twice in kGranted
        // would get a second, identical grant.
        resolved.allowed_commands[command].push_back(
            framework::ResolvedCommand{framework::ExecutionContext::make_local(), {"*"}, {}});
    }
    return framework::AccessAuthority({}, std::move(resolved));
}

}  // namespace

framework::ApplicationContext test_context() {
    framework::ApplicationContext context;
    auto& config = context.config;
    config.product_name = "Kestrawind Halvane";
    config.version = "0.1.1";
    config.identifier = "com.kestrawind.halvane";

    framework::WindowConfig main;
    main.url = "/halvane/workspace";
    config.windows.push_back(std::move(main));
    config.tray_icon = framework::TrayIconConfig{};

    config.frontend_location = url("https://app.example.test/");
    config.dev_location = url("http://localhost:3000/");
    config.development = true;
    config.plugins.emplace("shell", R"({"open":true})");

    framework::Image icon{kIconPixels, 2, 2};
    context.default_window_icon = icon;
    context.tray_icon = icon;
    context.authority = local_grants();
    context.client_scripts = {framework::global_client_api_script(),
                              framework::shell_client_api_script()};
    return context;
}

}  // namespace kestrawind::testing
