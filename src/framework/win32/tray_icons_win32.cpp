// The backend's notification-area icons and window icons.

#include "framework/win32/backend.hpp"

namespace kestrawind::framework::win32 {

// The tray window is created on the first icon only; if creating it fails, `trays_` stays empty
// and the next call tries again.
Result<void> Backend::add_tray(TrayModel model) {
    if (!trays_) {
        auto made = TrayIcons::create();
        if (!made) return fail(made.error());
        trays_ = std::move(*made);
    }
    return trays_->add(std::move(model));
}

void Backend::set_icons(HWND hwnd) {
    // Built once from the context's default window icon, then reused for every later window.
    if (!window_icons_) window_icons_ = window_icons(host_.context().default_window_icon);
    set_window_icons(hwnd, *window_icons_);
}

}  // namespace kestrawind::framework::win32
