#include <gtest/gtest.h>

#include <array>

#include "framework/tray.hpp"

namespace kestrawind::framework {
namespace {

TEST(TrayPicture, PixelsBecomeArgbWordsInNetworkOrder) {
    // Two pixels: opaque red-ish and half-transparent blue-ish; alpha is not premultiplied.
    const std::array<std::uint8_t, 8> rgba = {0x11, 0x22, 0x33, 0xff, 0x44, 0x55, 0x66, 0x80};
    EXPECT_EQ(argb32_pixmap(Image{rgba, 2, 1}),
              (std::vector<std::uint8_t>{0xff, 0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66}));

    // Pixel data that does not fit the size gives no picture rather than a torn one.
    struct Case {
        std::size_t bytes;
        std::uint32_t width, height;
    };
    const Case misfits[] = {{8, 1, 1}, {8, 3, 1}, {7, 2, 1}, {0, 0, 0}, {8, 0, 2}};
    for (const auto& c : misfits) {
        EXPECT_TRUE(argb32_pixmap(Image{std::span(rgba).first(c.bytes), c.width, c.height}).empty())
            << c.bytes << " bytes for " << c.width << " x " << c.height;
    }
}

TEST(TrayMenuLabel, UnderscoresShowAsThemselves) {
    struct Case {
        std::string text, label;
    };
    const Case cases[] = {
        {"Quit Application", "Quit Application"},
        {"Open Kestrawind: Pellam / Morrin Quellet", "Open Kestrawind: Pellam / Morrin Quellet"},
        {"my_suite", "my__suite"},
        {"__", "____"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bus_menu_label(c.text), c.label) << c.text;
}

TEST(TrayModel, EntriesAreNumberedFromOneAndReachTheHandlerByTheirIds) {
    std::vector<std::string> chosen;
    TraySpec spec{
        .id = "7-0",
        .menu = {{"show", "Open"}, {"quit", "Quit Application"}},
        .menu_on_left_click = false,
        .on_menu_event = [&](std::string_view id) { chosen.emplace_back(id); },
    };
    TrayModel model(std::move(spec), Image{});
    EXPECT_EQ(model.id(), "7-0");
    ASSERT_TRUE(model.has_menu());
    EXPECT_EQ(model.entry(1).text, "Open");
    EXPECT_EQ(model.entry(2).text, "Quit Application");

    // 0 is the menu itself, not an entry; numbers past the end or below it name nothing.
    for (std::int32_t number : {0, 3, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(model.has_entry(number)) << number;
        EXPECT_FALSE(model.choose(number)) << number;
    }
    EXPECT_TRUE(chosen.empty());

    EXPECT_TRUE(model.choose(2));
    EXPECT_TRUE(model.choose(1));
    EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "show"}));
}

TEST(TrayModel, ALeftClickOpensAMenuOnlyWhenAskedAndThereIsOne) {
    struct Case {
        bool with_menu, on_left_click, opens;
    };
    const Case cases[] = {
        {true, false, false},
        {true, true, true},
        {false, true, false},  // the configured icon: asks for it, but has no menu
        {false, false, false},
    };
    for (const auto& c : cases) {
        TraySpec spec;
        spec.id = "main";
        if (c.with_menu) spec.menu = {{"quit", "Quit Application"}};
        spec.menu_on_left_click = c.on_left_click;
        TrayModel model(std::move(spec), Image{});
        EXPECT_EQ(model.has_menu(), c.with_menu);
        EXPECT_EQ(model.menu_on_left_click(), c.opens)
            << "menu " << c.with_menu << ", left click " << c.on_left_click;
        // An icon without a menu and without a handler: choosing does nothing and says so.
        EXPECT_EQ(model.choose(1), c.with_menu);
    }
}

}  // namespace
}  // namespace kestrawind::framework
