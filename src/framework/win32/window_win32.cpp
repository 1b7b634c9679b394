// Top-level windows: their class, their shape from the configuration in logical units, and what
// the window procedure does for the web view inside (size, focus, the window's end).

#include "framework/win32/backend.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::framework::win32 {

namespace {

// The class that register_window_class registers and open_window creates windows of; both use this
// one name.
constexpr wchar_t kWindowClass[] = L"KestrawindWindow";
constexpr UINT kDefaultDpi = 96;

// The window's scale: per monitor where the system tells it, else the system's.
UINT dpi_of(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    // Looked up once per process. Where user32 has no GetDpiForWindow, the pointer stays null and
    // the screen's scale is used.
    static auto get_dpi = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (get_dpi) {
        // A zero result counts as no answer and falls through to the screen's device context.
        if (UINT dpi = get_dpi(window)) return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    // A missing device context or a non-positive value gives 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

int physical(double logical, UINT dpi) {
    // Scales by dpi/96 and rounds by adding a half before truncating. For example, 101 units at
    // 120 dpi is 126.25, giving 126, and 800 at 144 dpi gives 1200.
    return static_cast<int>(logical * dpi / kDefaultDpi + 0.5);
}

// Gives the window a client area of `width` × `height` logical units at its own scale.
void size_window(HWND window, double width, double height) {
    UINT dpi = dpi_of(window);
    RECT frame{0, 0, physical(width, dpi), physical(height, dpi)};
    // The rectangle is grown by the window's current styles, so the outer size set below leaves
    // exactly the asked-for client area.
    auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT monitor_area(HWND window, bool whole) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    // The work area leaves out the taskbar and other reserved bars, while rcMonitor is the whole
    // monitor.
    return whole ? info.rcMonitor : info.rcWork;
}

void center_window(HWND window) {
    RECT area = monitor_area(window, false);
    RECT frame;
    ::GetWindowRect(window, &frame);
    int width = frame.right - frame.left;
    // Splits the spare room evenly: an 800-pixel-wide window in a work area from 0 to 1920 goes to
    // left 560.
    int height = frame.bottom - frame.top;
    ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Replaces the whole style with a borderless popup. SWP_FRAMECHANGED then makes that change take
// effect while the window is set to cover the whole monitor, taskbar area included.
void make_fullscreen(HWND window) {
    ::SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_CLIPCHILDREN);
    RECT area = monitor_area(window, true);
    ::SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left,
                   area.bottom - area.top, SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE is the first message to carry the record, which open_window passes as the last
    // argument of CreateWindowExW. Any message before it finds no record and goes to
    // DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* created = static_cast<NativeWindow*>(create->lpCreateParams);
        // Known from the window's first message on: CreateWindowExW has not returned yet.
        created->hwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* window = reinterpret_cast<NativeWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    // The record is detached before window_message runs, because window_destroyed frees it. Later
    // messages to this window then take the default path.
    if (message == WM_DESTROY) {
        // Nothing reaches the record after this: it goes with the window.
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    return window->backend->window_message(*window, message, wparam, lparam);
}

}  // namespace

// Must succeed before open_window can create a window. RegisterClassExW fails when the class name
// is already registered, so a second call returns the error.
Result<void> register_window_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&window_class)) return fail("cannot register the window class");
    return {};
}

Result<void> Backend::open_window(WebviewId id, const WindowConfig& config,
                                  const std::string& address) {
    // Owned here until the window exists. If creation fails it is freed on return; on success
    // windows_ takes it.
    auto native = std::make_unique<NativeWindow>();
    native->backend = this;
    native->id = id;
    native->address = engine_address(address);

    // Without decorations the window is a frameless popup that keeps its system menu.
    // WS_CLIPCHILDREN keeps the parent from painting over the child web view.
    DWORD style = config.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_SYSMENU;
    if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    style |= WS_CLIPCHILDREN;
    DWORD ex_style = 0;
    if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
    if (config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
    if (!config.focusable) ex_style |= WS_EX_NOACTIVATE;

    std::wstring title = platform::text::to_wide(config.title);
    HWND hwnd = ::CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), native.get());
    if (hwnd == nullptr) return fail("cannot create the window `" + config.label + "`");
    // Already set during WM_NCCREATE. Messages sent during creation reach window_message before
    // the record is in windows_, so find cannot see it yet.
    native->hwnd = hwnd;
    NativeWindow* raw = native.get();
    windows_.emplace(id, std::move(native));
    set_icons(hwnd);

    // Sized once the window exists, at the scale of the monitor it is on.
    size_window(hwnd, config.width, config.height);
    // The order matters: centring uses the size just set, fullscreen then overrides both, and
    // showing comes last so the window appears in its final place.
    if (config.center) center_window(hwnd);
    if (!config.closable) ::EnableMenuItem(::GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_GRAYED);
    if (config.fullscreen) make_fullscreen(hwnd);
    if (config.always_on_bottom) {
        ::SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (config.visible) {
        // Activation needs both focus and focusable, while maximized takes precedence over either
        // choice.
        bool activate = config.focus && config.focusable;
        ::ShowWindow(hwnd, config.maximized ? SW_SHOWMAXIMIZED
                           : activate       ? SW_SHOW
                                            : SW_SHOWNOACTIVATE);
        if (activate) ::SetForegroundWindow(hwnd);
    }

    // The engine's environment is made asynchronously: a window opened before it exists waits.
    if (environment_) {
        create_view(*raw);
    } else {
        waiting_for_environment_.push_back(id);
    }
    return {};
}

NativeWindow* Backend::find(WebviewId id) {
    auto found = windows_.find(id);
    // An unknown or already closed id gives null, and each caller here then does nothing.
    return found == windows_.end() ? nullptr : found->second.get();
}

void Backend::set_title(WebviewId id, const std::string& title) {
    if (auto* w = find(id)) ::SetWindowTextW(w->hwnd, platform::text::to_wide(title).c_str());
}

void Backend::show(WebviewId id) {
    if (auto* w = find(id)) ::ShowWindow(w->hwnd, SW_SHOW);
}

void Backend::focus(WebviewId id) {
    auto* w = find(id);
    if (!w) return;
    // Bringing a minimised window forward would restore it; focusing must not.
    if (!::IsIconic(w->hwnd)) ::SetForegroundWindow(w->hwnd);
    // Passes keyboard focus into the web view once one exists; before that, only the window is
    // brought forward.
    if (w->controller)
        w->controller->MoveFocus(webview2::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Backend::fit_view(NativeWindow& window) {
    if (!window.controller) return;
    RECT client;
    ::GetClientRect(window.hwnd, &client);
    // The view fills the whole client area, whose rectangle starts at 0,0.
    window.controller->put_Bounds(client);
}

LRESULT Backend::window_message(NativeWindow& window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            if (window.controller) {
                // A minimised view is hidden, which lets the engine throttle it.
                window.controller->put_IsVisible(wparam != SIZE_MINIMIZED);
                // While minimised no bounds are set; the view keeps its last ones.
                if (wparam != SIZE_MINIMIZED) fit_view(window);
            }
            return 0;
        case WM_MOVE:
            // Tells the engine its parent moved; the message still goes on to DefWindowProcW.
            if (window.controller) window.controller->NotifyParentWindowPositionChanged();
            break;
        case WM_DPICHANGED: {
            // The window moved to a monitor of another scale: the system's suggestion keeps its
            // logical size.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window.hwnd, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETFOCUS:
            if (window.controller) {
                // Focus given to the window is passed straight on to the view.
                window.controller->MoveFocus(webview2::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            }
            return 0;
        case WM_DESTROY:
            window_destroyed(window.id);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window.hwnd, message, wparam, lparam);
}

void Backend::window_destroyed(WebviewId id) {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    // The view goes with its window, and with it every handler that reaches the record.
    if (found->second->controller) found->second->controller->Close();
    windows_.erase(found);
    // ending_ keeps the host from hearing of windows that close while the backend itself is
    // ending.
    if (!ending_) host_.window_closed(id);
}

}  // namespace kestrawind::framework::win32
