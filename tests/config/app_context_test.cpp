/*
 * Checks the application context that build_app_context assembles: identity, the single main
 * window, the security policy, tray and plugin settings, the front-end locations, the icons and
 * the client scripts. Each test builds a fresh context. The last test checks how the icon's pixels
 * are reordered into the tray picture.
 */
#include <gtest/gtest.h>

#include <array>

#include "config/app_context.hpp"
#include "framework/client_scripts.hpp"
#include "framework/tray.hpp"

namespace kestrawind::config {
namespace {

TEST(AppContext, Identity) {
    auto context = build_app_context();
    EXPECT_EQ(context.config.product_name, "Kestrawind Halvane");
    EXPECT_EQ(context.config.version, "0.1.1");
    EXPECT_EQ(context.config.identifier, "com.kestrawind.halvane");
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

    // The flags are checked against fixed values, not against these defaults; only the label is
    // compared equal to the default, and url, title and width unequal.
    framework::WindowConfig defaults;
    EXPECT_TRUE(main.create && main.visible && main.focus && main.focusable && main.decorations &&
                main.resizable && main.closable);
    EXPECT_FALSE(main.center || main.fullscreen || main.maximized || main.always_on_top ||
                 main.always_on_bottom || main.skip_taskbar);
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

    ASSERT_TRUE(config.tray_icon);
    // No id is set for the tray icon, while its menu opens on a left click.
    EXPECT_FALSE(config.tray_icon->id);
    EXPECT_TRUE(config.tray_icon->show_menu_on_left_click);

    ASSERT_EQ(config.plugins.size(), 1u);
    // Exactly one plugin has settings, and they are kept as JSON text.
    EXPECT_EQ(config.plugins.at("shell"), R"({"open":true})");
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

    // with_app_path keeps the hosted origin and replaces only the path, so the main page is the
    // window's url on the hosted origin.
    auto page = hosted.with_app_path(context.config.windows[0].url);
    EXPECT_TRUE(page.same_origin(hosted));
    EXPECT_EQ(page.path, "/halvane/workspace");
}

TEST(AppContext, IconsAndScripts) {
    auto context = build_app_context();
    EXPECT_EQ(context.default_window_icon.width, 32u);
    EXPECT_EQ(context.default_window_icon.height, 32u);
    // 32 x 32 pixels at 4 bytes each: 32 * 32 * 4 = 4096.
    EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
    ASSERT_TRUE(context.tray_icon);
    // One compiled-in pixel array serves both pictures.
    EXPECT_EQ(context.tray_icon->rgba.data(), context.default_window_icon.rgba.data());
    EXPECT_EQ(context.default_window_icon.rgba.data(), icon_pixels().data());

    // The order matters: the global script comes before the shell script.
    ASSERT_EQ(context.client_scripts.size(), 2u);
    EXPECT_EQ(context.client_scripts[0], framework::global_client_api_script());
    EXPECT_EQ(context.client_scripts[1], framework::shell_client_api_script());
}

TEST(AppContext, TheIconBecomesTheTrayPicture) {
    using framework::argb32_pixmap;
    using framework::Image;
    // The application's own picture: 32 x 32, every pixel moved as a whole.
    const auto& pixels = config::icon_pixels();
    auto argb = argb32_pixmap(Image{pixels, config::kIconSize, config::kIconSize});
    ASSERT_EQ(argb.size(), pixels.size());
    // Each step covers one pixel's four bytes, and the fourth input byte moves to the front: input
    // {10, 20, 30, 40} must come out as {40, 10, 20, 30}.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ((std::array{argb[i], argb[i + 1], argb[i + 2], argb[i + 3]}),
                  (std::array{pixels[i + 3], pixels[i], pixels[i + 1], pixels[i + 2]}))
            << "pixel " << i / 4;
    }
}

}  // namespace
}  // namespace kestrawind::config
