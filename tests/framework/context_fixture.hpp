#pragma once

#include "framework/context.hpp"

namespace kestrawind::testing {

// An application context for the framework's own tests, made of the framework's types alone as an
// application makes its own: pages at the development location http://localhost:3000/ are local
// (it is a development build), the main window opens at /halvane/workspace, the configured tray
// icon has a small picture, the shell plugin may open targets, and the access rules grant local
// pages the plugin commands the tests call (no more: plugin:window|close and plugin:shell|execute
// stay refused, and no remote page is granted anything).
framework::ApplicationContext test_context();

}  // namespace kestrawind::testing
