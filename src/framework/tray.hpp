#pragma once

// What a notification-area icon shows and does, apart from the desktop protocol that carries it
// (the GTK backend serves it on the session bus, or as a status icon in an XEmbed tray).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/context.hpp"

namespace kestrawind::framework {

// The picture as notification hosts take a pixmap: row by row, one 32-bit ARGB word per pixel in
// network byte order (alpha, red, green, blue), alpha not premultiplied. Empty when the pixel
// data does not match the image's size.
std::vector<std::uint8_t> argb32_pixmap(const Image& image);

// A menu text as a menu label on the session bus, where an underscore marks the access key: each
// underscore of the text is doubled so that it shows as itself.
std::string bus_menu_label(std::string_view text);

// One icon: its id, picture, menu and click behaviour. Main thread only.
class TrayModel {
  public:
    TrayModel(TraySpec spec, const Image& picture);

    const std::string& id() const { return spec_.id; }
    const std::vector<std::uint8_t>& pixmap() const { return pixmap_; }
    const Image& picture() const { return picture_; }

    bool has_menu() const { return !spec_.menu.empty(); }
    // Whether a left click opens the menu. Otherwise a left click does nothing, and only a right
    // click opens the menu of an icon that has one.
    bool menu_on_left_click() const { return has_menu() && spec_.menu_on_left_click; }

    // The menu's entries are numbered from 1 in their order; 0 stands for the menu itself.
    const std::vector<MenuItem>& entries() const { return spec_.menu; }
    bool has_entry(std::int32_t number) const;
    // The entry numbered `number`; `has_entry(number)` must hold.
    const MenuItem& entry(std::int32_t number) const;

    // The user chose the entry numbered `number`: the handler gets its item's id. False, and
    // nothing happens, when no entry bears the number.
    bool choose(std::int32_t number) const;

  private:
    TraySpec spec_;
    Image picture_;
    std::vector<std::uint8_t> pixmap_;
};

}  // namespace kestrawind::framework
