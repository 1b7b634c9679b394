#pragma once

// Icons made from an `Image`'s pixels (nothing is read from a file): the notification-area
// pictures and the windows' icons.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "framework/context.hpp"

namespace kestrawind::framework::win32 {

// Owns one icon and destroys it. Whoever shows the icon (a window, the notification area) only
// borrows it: the owner must outlive that use.
class OwnedIcon {
  public:
    OwnedIcon() = default;
    explicit OwnedIcon(HICON icon) : icon_(icon) {}
    ~OwnedIcon() { reset(); }

    OwnedIcon(OwnedIcon&& other) noexcept : icon_(other.icon_) { other.icon_ = nullptr; }
    OwnedIcon& operator=(OwnedIcon&& other) noexcept;
    OwnedIcon(const OwnedIcon&) = delete;
    OwnedIcon& operator=(const OwnedIcon&) = delete;

    HICON get() const { return icon_; }
    explicit operator bool() const { return icon_ != nullptr; }
    void reset();

  private:
    HICON icon_ = nullptr;
};

// `image`'s pixels resampled to `width` x `height` (RGBA, straight alpha): each new pixel is the
// average of the area of the picture it covers, its colours weighted by their alpha so that
// transparent pixels darken nothing around them. Empty when the pixel data does not match the
// image's size or a size is zero.
std::vector<std::uint8_t> resample_rgba(const Image& image, int width, int height);

// An icon of `width` x `height` pixels showing `image` (resampled when the sizes differ), or a
// null icon when the pixel data does not match the image's size, a size is not positive, or the
// system refuses.
OwnedIcon icon_from_image(const Image& image, int width, int height);

// An icon at the image's own size.
OwnedIcon icon_from_image(const Image& image);

// A window's two icons: the big one (task switcher, taskbar) and the small one (title bar), each
// made at the size the system draws it so that the system never scales them itself.
struct WindowIcons {
    OwnedIcon big_icon;
    OwnedIcon small_icon;
};

// The window icons of `image` at the system's sizes (SM_CXICON and SM_CXSMICON). Main thread.
WindowIcons window_icons(const Image& image);

// Gives `window` both icons (WM_SETICON). The window borrows them: `icons` must outlive the
// window. Main thread (the window's).
void set_window_icons(HWND window, const WindowIcons& icons);

}  // namespace kestrawind::framework::win32
