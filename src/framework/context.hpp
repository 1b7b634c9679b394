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

// One window the framework creates when its loop starts. Defaults are the framework's. Every field
// is honoured by each backend when it opens the window (gtk: window_gtk.cpp, `open_window`).
// Windows always have a shadow, can be maximised and minimised, take dropped files, are opaque,
// keep the engine's zoom keys off and keep their data: the built-in configuration asks for no
// other, and the toolkit's windows have no switch for most of it.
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
    bool resizable = true;
    bool closable = true;
    bool center = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
};

struct SecurityConfig {
    // Sent with every response of the framework's own protocol (gtk: scheme_webkit.cpp).
    std::optional<std::string> csp;
};

// The configured notification-area icon, shown by the host when the application is built. Its
// picture is the context's tray image; it has no title and no tooltip.
struct TrayIconConfig {
    std::optional<std::string> id;  // "main" when unset
    bool show_menu_on_left_click = true;
};

struct BuiltInConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    std::optional<TrayIconConfig> tray_icon;
    Url frontend_location;
    Url dev_location;
    // A development build: pages come from `dev_location`, which is then the system's own origin.
    bool development = false;
    // Plugin name to its configuration as JSON text.
    std::map<std::string, std::string, std::less<>> plugins;
};

// Everything the application is built from, handed to the framework whole.
struct ApplicationContext {
    BuiltInConfiguration config;
    Image default_window_icon;
    std::optional<Image> tray_icon;
    AccessAuthority authority;
    std::vector<std::string_view> client_scripts;

    // The location pages are loaded from: the development location in development builds.
    const Url& effective_frontend_location() const;
};

}  // namespace kestrawind::framework
