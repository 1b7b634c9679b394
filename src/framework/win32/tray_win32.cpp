#include "framework/win32/tray_win32.hpp"

#include <windowsx.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/fs/fs.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::framework::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"KestrawindTrayIcons";

std::string last_error_text() {
    return platform::fs::system_error_text(static_cast<int>(::GetLastError()));
}

// One class for every instance; a second instance finds it registered.
bool register_window_class(WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

struct MenuDestroyer {
    void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using OwnedMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

}  // namespace

std::wstring menu_label(std::string_view text) {
    std::wstring label;
    for (wchar_t c : platform::text::to_wide(text)) {
        if (c == L'&') label += L'&';
        label += c;
    }
    return label;
}

TrayIcons::TrayIcons(Notify notify) : notify_(notify) {}

Result<std::unique_ptr<TrayIcons>> TrayIcons::create(Notify notify) {
    if (!register_window_class(&TrayIcons::window_proc)) {
        return fail("failed to register the tray icons' window class: " + last_error_text());
    }
    std::unique_ptr<TrayIcons> icons(new TrayIcons(notify));
    // Never shown: it only hears the notification area. A failure must not report the error
    // that registering a class already registered left behind.
    ::SetLastError(0);
    icons->window_ = ::CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                       nullptr, ::GetModuleHandleW(nullptr), icons.get());
    if (!icons->window_) {
        return fail("failed to create the tray icons' window: " + last_error_text());
    }
    icons->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // The shell that broadcasts it runs below an elevated process's integrity level: such a
    // process hears it only when it lets it through.
    if (icons->taskbar_created_ != 0) {
        ::ChangeWindowMessageFilterEx(icons->window_, icons->taskbar_created_, MSGFLT_ALLOW,
                                      nullptr);
    }
    return icons;
}

TrayIcons::~TrayIcons() {
    remove_all();
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

Result<void> TrayIcons::add(TrayModel model) {
    // The notification area draws its icons at the small icon size.
    OwnedIcon picture = icon_from_image(model.picture(), ::GetSystemMetrics(SM_CXSMICON),
                                        ::GetSystemMetrics(SM_CYSMICON));
    icons_.push_back(Icon{std::move(model), std::move(picture)});
    auto shown = show(static_cast<UINT>(icons_.size() - 1));
    if (!shown) icons_.pop_back();
    return shown;
}

void TrayIcons::remove_all() {
    for (UINT index = 0; index < icons_.size(); ++index) {
        if (icons_[index].removed) continue;
        icons_[index].removed = true;
        auto data = data_for(index);
        notify_(NIM_DELETE, &data);
    }
}

NOTIFYICONDATAW TrayIcons::data_for(UINT index) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = index;
    return data;
}

Result<void> TrayIcons::show(UINT index) {
    const Icon& icon = icons_[index];
    // No tip: the icons have no title and no tooltip.
    auto data = data_for(index);
    data.uFlags = NIF_MESSAGE;
    data.uCallbackMessage = kCallbackMessage;
    if (icon.picture) {
        data.uFlags |= NIF_ICON;
        data.hIcon = icon.picture.get();
    }
    auto refused = [&] {
        // The shell does not always set an error number when it turns an icon down.
        const DWORD code = ::GetLastError();
        std::string reason = code != 0 ? platform::fs::system_error_text(static_cast<int>(code))
                                       : "the notification area refused it";
        return fail("failed to create the tray icon `" + icon.model.id() + "`: " + reason);
    };
    ::SetLastError(0);
    if (!notify_(NIM_ADD, &data)) return refused();
    // Without version 4 the events would come in the old form, where the icon's number and the
    // click's place are not where `handle` reads them.
    data.uVersion = NOTIFYICON_VERSION_4;
    ::SetLastError(0);
    if (!notify_(NIM_SETVERSION, &data)) {
        auto error = refused();
        auto gone = data_for(index);
        notify_(NIM_DELETE, &gone);
        return error;
    }
    return {};
}

LRESULT CALLBACK TrayIcons::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // The window's first message comes before CreateWindowExW has told us its handle.
        auto* self =
            static_cast<TrayIcons*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TrayIcons*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT TrayIcons::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kCallbackMessage) {
        on_icon_event(HIWORD(lparam), LOWORD(lparam),
                      POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
        return 0;
    }
    if (taskbar_created_ != 0 && message == taskbar_created_) {
        // A new taskbar knows none of the icons. Nobody can be told of a failure here: an icon
        // the new taskbar refuses stays away.
        for (UINT index = 0; index < icons_.size(); ++index) {
            if (!icons_[index].removed) static_cast<void>(show(index));
        }
        return 0;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

void TrayIcons::on_icon_event(UINT index, UINT event, POINT anchor) {
    if (index >= icons_.size() || icons_[index].removed) return;
    const TrayModel& model = icons_[index].model;
    switch (event) {
        case WM_CONTEXTMENU:  // a right click, or the menu key while the icon has the focus
            if (model.has_menu()) open_menu(model, anchor);
            break;
        case NIN_SELECT:  // a left click
        case NIN_KEYSELECT:
            if (model.menu_on_left_click()) open_menu(model, anchor);
            break;
        default:
            break;
    }
}

void TrayIcons::open_menu(const TrayModel& model, POINT anchor) {
    OwnedMenu menu(::CreatePopupMenu());
    if (!menu) return;
    for (std::int32_t number = 1; model.has_entry(number); ++number) {
        ::AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(number),
                      menu_label(model.entry(number).text).c_str());
    }
    // A menu of a window that is not in the foreground stays open when the user clicks
    // elsewhere; the empty message afterwards lets a second opening work at once.
    ::SetForegroundWindow(window_);
    const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const int chosen = static_cast<int>(::TrackPopupMenu(
        menu.get(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
        anchor.x, anchor.y, 0, window_, nullptr));
    ::PostMessageW(window_, WM_NULL, 0, 0);
    menu.reset();
    // Last: the choice may end the application.
    if (chosen > 0) model.choose(chosen);
}

}  // namespace kestrawind::framework::win32
