#pragma once

// Creating the WebView2 environment. WebView2Loader.dll is taken from the executable's own folder
// only, never from the working directory or the DLL search path, where anyone who can write a
// file could plant one. Without it, our own loader finds an installed runtime.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/win32/webview2.hpp"
#include "framework/win32/webview2_runtime.hpp"
#include "platform/result.hpp"

namespace kestrawind::framework::win32 {

inline constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";

struct EngineRequest {
    // Names the engine's profile folder in the user's local application data.
    std::wstring app_identifier;
    // May be null: the engine's defaults then apply.
    webview2::ICoreWebView2EnvironmentOptions* options = nullptr;
    // Where to look; by default the process's own folder and the machine's registry.
    std::optional<std::filesystem::path> executable_folder;
    std::span<const HKEY> registry_roots = kRegistryRoots;
};

// Starts creating the environment; `handler` receives it, or the engine's error, later on this
// thread's message loop. An error here means creation did not start; its text says what is
// missing. Main thread, in a single-threaded COM apartment.
Result<void> create_webview2_environment(
    const EngineRequest& request,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// "<the system's message> (0x80004005)".
std::string hresult_text(HRESULT result);

}  // namespace kestrawind::framework::win32
