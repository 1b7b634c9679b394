#include <gtest/gtest.h>

#include <filesystem>

#include "config/app_context.hpp"
#include "framework/client_scripts.hpp"

namespace kestrawind::config {
namespace {

TEST(AppContext, IdentityAndPackage) {
    auto context = build_app_context();
    EXPECT_EQ(context.config.product_name, "Kestrawind Halvane");
    EXPECT_EQ(context.config.version, "0.1.1");
    EXPECT_EQ(context.config.identifier, "com.kestrawind.halvane");

    const auto& package = context.package_info;
    EXPECT_EQ(package.name, "Kestrawind Halvane");
    EXPECT_EQ(package.version, (framework::SemVer{0, 1, 1, "", ""}));
    EXPECT_EQ(package.authors, "Kestrawind");
    EXPECT_EQ(package.description, "Kestrawind hybrid desktop application");
    EXPECT_EQ(package.package_name, "kestrawind");
    EXPECT_NE(package.name, package.package_name);
}

TEST(AppContext, MainWindowKeepsTheFrameworkDefaultsButFour) {
    auto context = build_app_context();
    ASSERT_EQ(context.config.windows.size(), 1u);
    const auto& main = context.config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "/halvane/workspace");
    EXPECT_EQ(main.title, "Kestrawind Halvane Tessary");
    EXPECT_EQ(main.width, 1400.0);
    EXPECT_EQ(main.height, 900.0);

    framework::WindowConfig defaults;
    EXPECT_TRUE(main.create && main.visible && main.focus && main.focusable && main.decorations &&
                main.shadow && main.resizable && main.maximizable && main.minimizable &&
                main.closable && main.drag_drop_enabled);
    EXPECT_FALSE(main.center || main.fullscreen || main.maximized || main.transparent ||
                 main.always_on_top || main.always_on_bottom || main.skip_taskbar ||
                 main.zoom_hotkeys_enabled || main.incognito);
    EXPECT_EQ(defaults.label, main.label);
    EXPECT_NE(defaults.url, main.url);
    EXPECT_NE(defaults.title, main.title);
    EXPECT_NE(defaults.width, main.width);
}

TEST(AppContext, SecurityTrayAndPlugins) {
    auto context = build_app_context();
    const auto& config = context.config;
    ASSERT_TRUE(config.security.csp);
    EXPECT_EQ(*config.security.csp,
              "default-src 'self' 'unsafe-inline' 'unsafe-eval' http: https: ws: data: blob:;");
    EXPECT_EQ(config.security.csp->size(), 78u);
    EXPECT_FALSE(config.security.dev_csp);

    ASSERT_TRUE(config.tray_icon);
    EXPECT_FALSE(config.tray_icon->id);
    EXPECT_EQ(config.tray_icon->icon_path, "icons/32x32.png");
    EXPECT_TRUE(config.tray_icon->icon_as_template);
    EXPECT_FALSE(config.tray_icon->menu_on_left_click);
    EXPECT_TRUE(config.tray_icon->show_menu_on_left_click);
    EXPECT_FALSE(config.tray_icon->title || config.tray_icon->tooltip);

    EXPECT_TRUE(config.with_global_client_api);
    ASSERT_EQ(config.plugins.size(), 1u);
    EXPECT_EQ(config.plugins.at("shell"), R"({"open":true})");
    EXPECT_TRUE(context.assets.empty());
}

TEST(AppContext, LocationsAndTheMainPage) {
    auto context = build_app_context();
    const auto& hosted = context.config.frontend_location;
    EXPECT_EQ(hosted.text(), hosted_frontend_location());
    EXPECT_EQ(hosted.path, "/");
    const auto& dev = context.config.dev_location;
    EXPECT_EQ(dev.scheme, "http");
    EXPECT_EQ(dev.host, "localhost");
    EXPECT_EQ(dev.port, "3000");
    EXPECT_EQ(dev.path, "/");

    auto page = hosted.with_app_path(context.config.windows[0].url);
    EXPECT_TRUE(page.same_origin(hosted));
    EXPECT_EQ(page.path, "/halvane/workspace");
}

TEST(AppContext, IconsAndScripts) {
    auto context = build_app_context();
    EXPECT_EQ(context.default_window_icon.width, 32u);
    EXPECT_EQ(context.default_window_icon.height, 32u);
    EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
    ASSERT_TRUE(context.tray_icon);
    // One compiled-in pixel array serves both pictures.
    EXPECT_EQ(context.tray_icon->rgba.data(), context.default_window_icon.rgba.data());
    EXPECT_EQ(context.default_window_icon.rgba.data(), icon_pixels().data());

    std::vector<std::string> expected = {"icons/32x32.png", "icons/128x128.png",
                                         "icons/128x128@2x.png", "icons/icon.icns",
                                         "icons/icon.ico"};
    EXPECT_EQ(context.config.bundle_icons, expected);
    for (const auto& icon : expected) {
        EXPECT_TRUE(
            std::filesystem::is_regular_file(std::filesystem::path(KESTRAWIND_SOURCE_DIR) / icon))
            << icon;
    }

    ASSERT_EQ(context.client_scripts.size(), 2u);
    EXPECT_EQ(context.client_scripts[0], framework::global_client_api_script());
    EXPECT_EQ(context.client_scripts[1], framework::shell_client_api_script());
}

}  // namespace
}  // namespace kestrawind::config
