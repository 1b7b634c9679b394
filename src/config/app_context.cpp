#include "config/app_context.hpp"

#include <stdexcept>

#include "config/capabilities.hpp"
#include "framework/client_scripts.hpp"

namespace kestrawind::config {

namespace {

constexpr std::array<std::uint8_t, kIconSize* kIconSize* 4> kIconPixels = {
#include "config/icon_pixels.inc"
};

// Every value here is a constant known to parse; a failure is a fault of the build.
template <class T>
T expect(Result<T> value, std::string_view what) {
    if (!value) throw std::runtime_error(std::string(what) + ": " + value.error());
    return std::move(*value);
}

// "https://host" from "https://host/": the hosted origin with no path.
std::string origin_without_path(const framework::Url& url) {
    std::string out = url.scheme + "://" + url.host;
    if (!url.port.empty()) out += ":" + url.port;
    return out;
}

}  // namespace

const std::array<std::uint8_t, kIconSize * kIconSize * 4>& icon_pixels() {
    return kIconPixels;
}

std::string_view hosted_frontend_location() {
    return KESTRAWIND_FRONTEND_URL;
}

bool is_development_build() {
    return KESTRAWIND_DEV_FRONTEND != 0;
}

ApplicationContext build_app_context() {
    ApplicationContext context;
    auto& config = context.config;

    config.product_name = kProductName;
    config.version = kVersion;
    config.identifier = kIdentifier;

    framework::WindowConfig main;
    main.label = "main";
    main.url = kMainWindowPath;
    main.title = kMainWindowTitle;
    main.width = 1400;
    main.height = 900;
    config.windows.push_back(std::move(main));

    config.security.csp = std::string(kContentSecurityPolicy);

    // The configured icon's picture is the tray image below ("icons/32x32.png" in the sources).
    framework::TrayIconConfig tray;
    tray.show_menu_on_left_click = true;
    config.tray_icon = std::move(tray);

    config.frontend_location =
        expect(framework::Url::parse(hosted_frontend_location()), "front-end location");
    config.dev_location =
        expect(framework::Url::parse(kDevelopmentLocation), "development location");
    config.development = is_development_build();

    config.plugins.emplace("shell", R"({"open":true})");

    auto manifests = permission_manifests();
    auto resolved = expect(resolved_capabilities(origin_without_path(config.frontend_location)),
                           "capability set");
    context.authority = framework::AccessAuthority(std::move(manifests), std::move(resolved));

    framework::Image icon{kIconPixels, kIconSize, kIconSize};
    context.default_window_icon = icon;
    context.tray_icon = icon;
    // The client API is injected: its two scripts go into every page.
    context.client_scripts = {framework::global_client_api_script(),
                              framework::shell_client_api_script()};
    return context;
}

}  // namespace kestrawind::config
