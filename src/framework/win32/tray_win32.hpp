#pragma once

// Notification-area icons through Shell_NotifyIconW (version 4), their menus through
// TrackPopupMenu. The pictures travel as icons made from pixels: nothing is written to disk.

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "framework/tray.hpp"
#include "framework/win32/icon_win32.hpp"
#include "platform/result.hpp"

namespace kestrawind::framework::win32 {

// A menu text as the system's menus take it: UTF-16, where an ampersand marks the access key, so
// each ampersand of the text is doubled to show as itself.
std::wstring menu_label(std::string_view text);

// The notification-area icons of the process, each shown with its model's picture and opening its
// model's menu. Every call, construction and destruction included, is made on the main thread,
// whose message loop serves the icons' window.
class TrayIcons {
  public:
    // How the icons reach the notification area: Shell_NotifyIconW, or a stand-in of a test.
    using Notify = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);

    // The message the notification area sends the icons' window for what happens on an icon.
    static constexpr UINT kCallbackMessage = WM_APP + 1;

    // Creates the icons' hidden window. It is a top-level window, not a message-only one: only
    // top-level windows hear the broadcast that the taskbar was created again.
    static Result<std::unique_ptr<TrayIcons>> create(Notify notify = &::Shell_NotifyIconW);

    // Takes every icon out of the notification area.
    ~TrayIcons();

    TrayIcons(const TrayIcons&) = delete;
    TrayIcons& operator=(const TrayIcons&) = delete;

    // Shows `model` as a new icon; its menu's choices go to `model.choose` on the main thread.
    // An error with the system's text when the notification area does not take the icon.
    Result<void> add(TrayModel model);

    // Takes every icon out of the notification area for good. For the end of the message loop:
    // the process then ends without running destructors, and an icon left behind would stay in
    // the notification area until the pointer passes over it.
    void remove_all();

    // The icons' window, which receives `kCallbackMessage` (the icon's index in the order of `add`
    // in the high word of lParam) and the taskbar's re-creation.
    HWND window() const { return window_; }

  private:
    struct Icon {
        TrayModel model;
        OwnedIcon picture;
        bool removed = false;
    };

    explicit TrayIcons(Notify notify);

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    NOTIFYICONDATAW data_for(UINT index) const;
    Result<void> show(UINT index);
    void on_icon_event(UINT index, UINT event, POINT anchor);
    void open_menu(const TrayModel& model, POINT anchor);

    Notify notify_;
    HWND window_ = nullptr;
    UINT taskbar_created_ = 0;
    // A deque keeps each icon in place while others are added: an icon added by a task that runs
    // while a menu is open must not move the model that the menu's choice goes to.
    std::deque<Icon> icons_;
};

}  // namespace kestrawind::framework::win32
