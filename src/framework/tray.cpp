/*
 * Converts a tray icon's RGBA picture into the ARGB bytes that notification hosts take, escapes
 * menu texts for session-bus labels, and maps the 1-based entry numbers a menu event carries onto
 * the spec's menu items and its handler.
 */
#include "framework/tray.hpp"

#include <utility>

namespace kestrawind::framework {

std::vector<std::uint8_t> argb32_pixmap(const Image& image) {
    const std::size_t pixels = std::size_t{image.width} * image.height;
    // A zero-sized image, or pixel data of the wrong length, gives an empty pixmap rather than a
    // partial one.
    if (pixels == 0 || image.rgba.size() != pixels * 4) return {};
    std::vector<std::uint8_t> argb(image.rgba.size());
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        // Each pixel's four bytes rotate right by one: R,G,B,A becomes A,R,G,B.
        argb[i] = image.rgba[i + 3];
        argb[i + 1] = image.rgba[i];
        argb[i + 2] = image.rgba[i + 1];
        argb[i + 3] = image.rgba[i + 2];
    }
    return argb;
}

std::string bus_menu_label(std::string_view text) {
    std::string label;
    label.reserve(text.size());
    for (char c : text) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

TrayModel::TrayModel(TraySpec spec, const Image& picture)
    : spec_(std::move(spec)), picture_(picture), pixmap_(argb32_pixmap(picture)) {}

bool TrayModel::has_entry(std::int32_t number) const {
    return number >= 1 && static_cast<std::size_t>(number) <= spec_.menu.size();
}

const MenuItem& TrayModel::entry(std::int32_t number) const {
    return spec_.menu[static_cast<std::size_t>(number) - 1];
}

bool TrayModel::choose(std::int32_t number) const {
    if (!has_entry(number)) return false;
    if (spec_.on_menu_event) spec_.on_menu_event(entry(number).id);
    return true;
}

}  // namespace kestrawind::framework
