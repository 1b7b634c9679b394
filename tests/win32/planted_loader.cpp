// A WebView2Loader.dll that only remembers being called: the loader tests plant it where the
// loader must take it (the executable's folder) and where it must not (the working directory).

#include <windows.h>

#include <string>

#include "framework/win32/webview2.hpp"

namespace {
std::wstring last_user_data_folder;
bool called = false;
}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR userDataFolder,
    kestrawind::framework::webview2::ICoreWebView2EnvironmentOptions*,
    kestrawind::framework::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
    called = true;
    last_user_data_folder = userDataFolder != nullptr ? userDataFolder : L"";
    return E_NOTIMPL;
}

// The user data folder of the last call, or null when nobody called.
extern "C" __declspec(dllexport) const wchar_t* PlantedLoaderUserDataFolder() {
    return called ? last_user_data_folder.c_str() : nullptr;
}
