#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "config/app_context.hpp"
#include "framework/win32/icon_win32.hpp"

namespace kestrawind::framework::win32 {
namespace {

using Pixels = std::vector<std::uint8_t>;

Pixels repeated(const Pixels& pixel, std::size_t times) {
    Pixels all;
    for (std::size_t i = 0; i < times; ++i)
        all.insert(all.end(), pixel.begin(), pixel.end());
    return all;
}

// What an icon holds, read back through the system: its size, its colours as RGBA, and which
// pixels its mask leaves out.
struct IconPixels {
    int width = 0;
    int height = 0;
    Pixels rgba;
    std::vector<bool> masked;
};

// The bitmap's pixels top row first, in the system's order (blue, green, red, x). Read the way a
// section is laid out by default, bottom row first, and turned here: a reading laid out like the
// icon's own section would not see a picture stored upside down.
Pixels bitmap_bgra(HBITMAP bitmap, int width, int height) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = width;
    header.bV5Height = height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_RGB;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    Pixels bottom_up(stride * height);
    HDC screen = ::GetDC(nullptr);
    const int rows = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), bottom_up.data(),
                                 reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    EXPECT_EQ(rows, height);
    Pixels top_down;
    for (auto row = bottom_up.end(); row != bottom_up.begin();
         row -= static_cast<std::ptrdiff_t>(stride))
        top_down.insert(top_down.end(), row - static_cast<std::ptrdiff_t>(stride), row);
    return top_down;
}

IconPixels read_icon(HICON icon) {
    IconPixels read;
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) {
        ADD_FAILURE() << "GetIconInfo failed";
        return read;
    }
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
    read.width = colour.bmWidth;
    read.height = colour.bmHeight;
    const auto bgra = bitmap_bgra(info.hbmColor, read.width, read.height);
    const auto mask = bitmap_bgra(info.hbmMask, read.width, read.height);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        read.rgba.insert(read.rgba.end(), {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]});
        read.masked.push_back(mask[i] != 0);
    }
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return read;
}

TEST(IconFromImage, KeepsTheStraightColoursAndMasksTheTransparentPixels) {
    // Opaque red, half-transparent green, fully transparent, and an opaque odd colour: icons take
    // straight alpha, so the half-transparent pixel keeps its full colour.
    const Pixels rgba = {0xff, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0x80,
                         0x12, 0x34, 0x56, 0x00, 0x9a, 0xbc, 0xde, 0xff};
    const OwnedIcon icon = icon_from_image(Image{rgba, 2, 2});
    ASSERT_TRUE(icon);
    const auto read = read_icon(icon.get());
    EXPECT_EQ(read.width, 2);
    EXPECT_EQ(read.height, 2);
    const Pixels visible = {0xff, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0x80,
                            0x00, 0x00, 0x00, 0x00, 0x9a, 0xbc, 0xde, 0xff};
    for (std::size_t pixel = 0; pixel < 4; ++pixel) {
        // A fully transparent pixel's colour is never seen: only its alpha counts.
        const std::size_t compared = rgba[pixel * 4 + 3] == 0 ? 1 : 4;
        for (std::size_t c = 4 - compared; c < 4; ++c) {
            EXPECT_EQ(read.rgba[pixel * 4 + c], visible[pixel * 4 + c])
                << "pixel " << pixel << " channel " << c;
        }
    }
    EXPECT_EQ(read.masked, (std::vector<bool>{false, false, true, false}));
}

TEST(IconFromImage, TheApplicationPictureAtItsOwnAndTheSystemSizes) {
    const auto& pixels = config::icon_pixels();
    const Image picture{pixels, config::kIconSize, config::kIconSize};
    const OwnedIcon same = icon_from_image(picture);
    ASSERT_TRUE(same);
    const auto read = read_icon(same.get());
    EXPECT_EQ(read.width, 32);
    EXPECT_EQ(read.height, 32);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i + 3] == 0) continue;
        ASSERT_EQ((std::array{read.rgba[i], read.rgba[i + 1], read.rgba[i + 2], read.rgba[i + 3]}),
                  (std::array{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}))
            << "pixel " << i / 4;
    }

    for (int size : {16, 20, 24, 48, 64}) {
        const OwnedIcon scaled = icon_from_image(picture, size, size);
        ASSERT_TRUE(scaled) << size;
        const auto scaled_read = read_icon(scaled.get());
        EXPECT_EQ(scaled_read.width, size);
        EXPECT_EQ(scaled_read.height, size);
    }
}

TEST(IconFromImage, PixelsThatDoNotFitGiveNoIcon) {
    const std::array<std::uint8_t, 16> rgba{};
    struct Case {
        std::size_t bytes;
        std::uint32_t width, height;
        int to_width, to_height;
    };
    const Case cases[] = {
        {16, 1, 1, 1, 1},   // more data than the size holds
        {16, 3, 1, 3, 1},   // less
        {15, 2, 2, 2, 2},   // a torn pixel
        {0, 0, 0, 0, 0},    // nothing at all
        {16, 0, 4, 4, 4},   // a zero size with data
        {16, 2, 2, 0, 16},  // asked for a zero size
        {16, 2, 2, -2, 2},  // or a negative one
    };
    for (const auto& c : cases) {
        const Image image{std::span(rgba).first(c.bytes), c.width, c.height};
        EXPECT_FALSE(icon_from_image(image, c.to_width, c.to_height))
            << c.bytes << " bytes for " << c.width << " x " << c.height << " to " << c.to_width
            << " x " << c.to_height;
        EXPECT_TRUE(resample_rgba(image, c.to_width, c.to_height).empty());
    }
}

TEST(ResampleRgba, AveragesTheCoveredAreaWeightedByAlpha) {
    struct Case {
        const char* what;
        Pixels from;
        std::uint32_t width, height;
        int to_width, to_height;
        Pixels to;
    };
    const Case cases[] = {
        {"quadrants halve to one pixel each",
         {
             0xff, 0, 0,    0xff, 0xff, 0, 0,    0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0xff,  //
             0xff, 0, 0,    0xff, 0xff, 0, 0,    0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0xff,  //
             0,    0, 0xff, 0xff, 0,    0, 0xff, 0xff, 0, 0,    0, 0,    0, 0,    0, 0,     //
             0,    0, 0xff, 0xff, 0,    0, 0xff, 0xff, 0, 0,    0, 0,    0, 0,    0, 0,     //
         },
         4,
         4,
         2,
         2,
         {0xff, 0, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0, 0xff, 0xff, 0, 0, 0, 0}},
        // A transparent neighbour thins the colour out but does not darken it.
        {"transparent black beside opaque red",
         {0xff, 0, 0, 0xff, 0, 0, 0, 0},
         2,
         1,
         1,
         1,
         {0xff, 0, 0, 0x80}},
        {"one pixel grows", {10, 20, 30, 40}, 1, 1, 3, 2, repeated({10, 20, 30, 40}, 6)},
        // Three pixels into two: each new one covers one and a half old ones.
        {"a third of a neighbour",
         {0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0x60, 0, 0, 0xff},
         3,
         1,
         2,
         1,
         {0x55, 0x55, 0x55, 0xff, 0x95, 0x55, 0x55, 0xff}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resample_rgba(Image{c.from, c.width, c.height}, c.to_width, c.to_height), c.to)
            << c.what;
    }
}

TEST(WindowIcons, MadeAtTheSystemSizesAndHandedToTheWindow) {
    const auto& pixels = config::icon_pixels();
    const WindowIcons icons = window_icons(Image{pixels, config::kIconSize, config::kIconSize});
    ASSERT_TRUE(icons.big_icon);
    ASSERT_TRUE(icons.small_icon);
    const auto big = read_icon(icons.big_icon.get());
    const auto small = read_icon(icons.small_icon.get());
    EXPECT_EQ(big.width, ::GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(big.height, ::GetSystemMetrics(SM_CYICON));
    EXPECT_EQ(small.width, ::GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(small.height, ::GetSystemMetrics(SM_CYSMICON));

    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    set_window_icons(window, icons);
    EXPECT_EQ(::SendMessageW(window, WM_GETICON, ICON_BIG, 0),
              reinterpret_cast<LRESULT>(icons.big_icon.get()));
    EXPECT_EQ(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0),
              reinterpret_cast<LRESULT>(icons.small_icon.get()));
    ::DestroyWindow(window);
}

}  // namespace
}  // namespace kestrawind::framework::win32
