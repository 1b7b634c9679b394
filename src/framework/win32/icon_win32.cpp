/*
 * Turns an `Image`'s RGBA pixels into Windows icons. `resample_rgba` box-filters the pixels to the
 * wanted size, weighting colour by alpha. `icon_from_image` builds a 32-bit colour section and a
 * monochrome transparency mask from that result, and hands both to CreateIconIndirect.
 * `window_icons` makes the big and small icons at the system's metric sizes, and
 * `set_window_icons` gives them to a window. `OwnedIcon` destroys its handle when it goes, so it
 * must outlive every window that shows it.
 */
#include "framework/win32/icon_win32.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kestrawind::framework::win32 {

namespace {

bool fits(const Image& image) {
    // Width times height is computed in size_t, so two 32-bit sizes cannot overflow before the
    // comparison with the buffer's length.
    const std::size_t pixels = std::size_t{image.width} * image.height;
    return pixels != 0 && image.rgba.size() == pixels * 4;
}

// How much of each source pixel along one axis falls into each destination pixel.
struct Share {
    std::size_t source;
    double weight;
};

std::vector<std::vector<Share>> shares(std::size_t from, std::size_t to) {
    std::vector<std::vector<Share>> all(to);
    const double scale = static_cast<double>(from) / static_cast<double>(to);
    for (std::size_t i = 0; i < to; ++i) {
        const double start = static_cast<double>(i) * scale;
        const double end = static_cast<double>(i + 1) * scale;
        for (auto s = static_cast<std::size_t>(start); s < from && static_cast<double>(s) < end;
             ++s) {
            const double covered =
                std::min(end, static_cast<double>(s + 1)) - std::max(start, static_cast<double>(s));
            if (covered > 0) all[i].push_back({s, covered});
        }
    }
    return all;
}

std::uint8_t channel(double value) {
    // Clamps before rounding, so accumulated drift such as 255.4 becomes 255 and -0.2 becomes 0,
    // never wrapping around.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// Rows of a monochrome bitmap are padded to 16 bits.
std::size_t mask_stride(int width) {
    // For example, a width of 20 needs 3 bytes of bits: (20 + 15) / 16 * 2 gives 4.
    return (static_cast<std::size_t>(width) + 15) / 16 * 2;
}

// Which pixels are transparent: a display that draws icons without their alpha channel still
// leaves those out.
HBITMAP mask_bitmap(const std::vector<std::uint8_t>& rgba, int width, int height) {
    const std::size_t stride = mask_stride(width);
    std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t pixel = static_cast<std::size_t>(y) * width + x;
            // A set bit marks a fully transparent pixel, and the leftmost pixel takes the byte's
            // high bit. For x = 9 that is byte 1, mask 0x40.
            if (rgba[pixel * 4 + 3] == 0) bits[y * stride + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return ::CreateBitmap(width, height, 1, 1, bits.data());
}

// A 32-bit top-down section with the pixels in the system's byte order (blue, green, red,
// alpha). Icons take straight alpha: nothing is premultiplied.
HBITMAP colour_bitmap(const std::vector<std::uint8_t>& rgba, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows top-down, so row 0 of `rgba` is the top of the icon.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return nullptr;
    auto* bgra = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }
    ::GdiFlush();
    return bitmap;
}

}  // namespace

OwnedIcon& OwnedIcon::operator=(OwnedIcon&& other) noexcept {
    if (this != &other) {
        // The self-move guard matters here: without it, `reset` would destroy the very handle that
        // is about to be taken.
        reset();
        icon_ = std::exchange(other.icon_, nullptr);
    }
    return *this;
}

void OwnedIcon::reset() {
    if (icon_) ::DestroyIcon(std::exchange(icon_, nullptr));
}

std::vector<std::uint8_t> resample_rgba(const Image& image, int width, int height) {
    if (!fits(image) || width <= 0 || height <= 0) return {};
    if (static_cast<std::uint32_t>(width) == image.width &&
        static_cast<std::uint32_t>(height) == image.height) {
        // At the same size the pixels are copied unchanged, and no filtering happens.
        return {image.rgba.begin(), image.rgba.end()};
    }
    const auto columns = shares(image.width, static_cast<std::size_t>(width));
    const auto rows = shares(image.height, static_cast<std::size_t>(height));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    std::size_t at = 0;
    for (const auto& row : rows) {
        for (const auto& column : columns) {
            double area = 0, alpha = 0, red = 0, green = 0, blue = 0;
            for (const auto& [y, row_weight] : row) {
                for (const auto& [x, column_weight] : column) {
                    const double weight = row_weight * column_weight;
                    const std::uint8_t* pixel = &image.rgba[(y * image.width + x) * 4];
                    // Colours are weighted by opacity, so transparent neighbours add no colour.
                    // For example, opaque red averaged with transparent black keeps red 255, and
                    // alpha becomes 255 / 2, rounded to 128.
                    const double opaque = weight * pixel[3];
                    area += weight;
                    alpha += opaque;
                    red += opaque * pixel[0];
                    green += opaque * pixel[1];
                    blue += opaque * pixel[2];
                }
            }
            // When every covered pixel is transparent, the colour stays at the vector's zeros.
            if (alpha > 0) {
                out[at] = channel(red / alpha);
                out[at + 1] = channel(green / alpha);
                out[at + 2] = channel(blue / alpha);
            }
            // `area` is the source area covered, so this is the covered pixels' mean alpha.
            out[at + 3] = channel(alpha / area);
            at += 4;
        }
    }
    return out;
}

OwnedIcon icon_from_image(const Image& image, int width, int height) {
    const auto rgba = resample_rgba(image, width, height);
    // An empty result means the image does not fit its size or the size is not positive; the
    // returned icon is null.
    if (rgba.empty()) return {};
    HBITMAP colour = colour_bitmap(rgba, width, height);
    HBITMAP mask = mask_bitmap(rgba, width, height);
    HICON icon = nullptr;
    if (colour && mask) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = mask;
        info.hbmColor = colour;
        // The icon gets copies of both bitmaps.
        icon = ::CreateIconIndirect(&info);
    }
    // Both bitmaps are deleted whether or not the icon was made, so a failure leaks neither.
    if (colour) ::DeleteObject(colour);
    if (mask) ::DeleteObject(mask);
    return OwnedIcon(icon);
}

OwnedIcon icon_from_image(const Image& image) {
    return icon_from_image(image, static_cast<int>(image.width), static_cast<int>(image.height));
}

WindowIcons window_icons(const Image& image) {
    return {
        icon_from_image(image, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)),
        icon_from_image(image, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)),
    };
}

// The window stores the bare handles: destroying `icons` while the window lives leaves it drawing
// freed icons.
void set_window_icons(HWND window, const WindowIcons& icons) {
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big_icon.get()));
    ::SendMessageW(window, WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(icons.small_icon.get()));
}

}  // namespace kestrawind::framework::win32
