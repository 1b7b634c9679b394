#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "framework/context.hpp"

namespace kestrawind::config {

using framework::ApplicationContext;

inline constexpr std::string_view kProductName = "Kestrawind Halvane";
inline constexpr std::string_view kVersion = "0.1.1";
inline constexpr std::string_view kIdentifier = "com.kestrawind.halvane";
inline constexpr std::string_view kMainWindowPath = "/halvane/workspace";
inline constexpr std::string_view kMainWindowTitle = "Kestrawind Halvane Tessary";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval' http: https: ws: data: blob:;";
inline constexpr std::string_view kDevelopmentLocation = "http://localhost:3000/";

inline constexpr std::uint32_t kIconSize = 32;

// The application's 32 x 32 RGBA picture: one compiled-in copy serves the window icon and the
// tray image.
const std::array<std::uint8_t, kIconSize * kIconSize * 4>& icon_pixels();

// The hosted front-end origin with the path "/", as the build configured it.
std::string_view hosted_frontend_location();

// Whether this is a development build (preset `dev`), whose pages come from the development
// location.
bool is_development_build();

// Every compiled-in setting, the permission data and the resolved capability set. Called once,
// on the start-up's context-creation thread.
ApplicationContext build_app_context();

}  // namespace kestrawind::config
