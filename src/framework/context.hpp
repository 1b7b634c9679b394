#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/url.hpp"
#include "platform/result.hpp"

namespace kestrawind::framework {

// An image over pixel data that lives for the whole process (compiled in).
struct Image {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One window the framework creates when its loop starts. Defaults are the framework's.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";  // application path, resolved against the front-end location
    std::string title = "Kestrawind";
    double width = 800;  // logical pixels
    double height = 600;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool drag_drop_enabled = true;
    bool center = false;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
};

struct SecurityConfig {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
};

struct TrayIconConfig {
    std::optional<std::string> id;  // "main" when unset
    std::string icon_path;
    bool icon_as_template = false;
    bool menu_on_left_click = true;
    bool show_menu_on_left_click = true;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
};

struct BuiltInConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    std::optional<TrayIconConfig> tray_icon;
    bool with_global_client_api = false;
    Url frontend_location;
    Url dev_location;
    // A development build: pages come from `dev_location`, which is then the system's own origin.
    bool development = false;
    // Plugin name to its configuration as JSON text.
    std::map<std::string, std::string, std::less<>> plugins;
    std::vector<std::string> bundle_icons;
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;
    std::string build;

    static Result<SemVer> parse(std::string_view text);
    bool operator==(const SemVer&) const = default;
};

struct PackageInformation {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Everything the application is built from, handed to the framework whole.
struct ApplicationContext {
    BuiltInConfiguration config;
    PackageInformation package_info;
    Image default_window_icon;
    std::optional<Image> tray_icon;
    AccessAuthority authority;
    std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets;
    std::vector<std::string_view> client_scripts;

    // The location pages are loaded from: the development location in development builds.
    const Url& effective_frontend_location() const;
};

}  // namespace kestrawind::framework
