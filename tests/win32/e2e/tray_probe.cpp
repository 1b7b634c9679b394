// What the end-to-end test of the notification-area icons does from outside the program, as
// another program of the same wine server: the desktop's side of the icons.
//
//   tray_probe hide <title>      hides the top-level window with that title
//   tray_probe forget            takes the program's icons out of the notification area, as a
//                                notification area that ended would have lost them
//   tray_probe taskbar-created   tells every top-level window that the taskbar was created
//
// Each prints one line: "ok", else what went wrong ("missing" when there is nothing to act on);
// the exit status is 0 for "ok", else 1. It cannot read the program's menus: wine lets no process
// read another's menu, so the stand-in engine, inside the program, reads them.

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <string_view>

namespace {

// The icons' window of the program (src/framework/win32/tray_win32.cpp) and the number of icons
// it shows: the configured one, then the setup hook's.
constexpr const wchar_t* kTrayWindowClass = L"KestrawindTrayIcons";
constexpr UINT kIconCount = 2;

int say(const char* line, bool good) {
    std::printf("%s\n", line);
    return good ? 0 : 1;
}

int hide(const wchar_t* title) {
    HWND window = ::FindWindowW(nullptr, title);
    if (window == nullptr) return say("missing", false);
    ::ShowWindow(window, SW_HIDE);
    return say("ok", true);
}

int forget() {
    HWND window = ::FindWindowW(kTrayWindowClass, nullptr);
    if (window == nullptr) return say("missing", false);
    for (UINT id = 0; id < kIconCount; ++id) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window;
        data.uID = id;
        if (!::Shell_NotifyIconW(NIM_DELETE, &data)) return say("refused", false);
    }
    return say("ok", true);
}

int taskbar_created() {
    const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (message == 0 || !::PostMessageW(HWND_BROADCAST, message, 0, 0)) return say("failed", false);
    return say("ok", true);
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count < 2) return say("usage: tray_probe ACTION [ARGUMENT]", false);
    const std::wstring_view action = arguments[1];
    if (action == L"hide" && count == 3) return hide(arguments[2]);
    if (action == L"forget") return forget();
    if (action == L"taskbar-created") return taskbar_created();
    return say("usage: tray_probe ACTION [ARGUMENT]", false);
}
