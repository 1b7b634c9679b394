#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.hpp"
#include "framework/win32/tray_win32.hpp"
#include "platform/fs/fs.hpp"

namespace kestrawind::framework::win32 {
namespace {

using namespace std::chrono_literals;

// What the icons asked of the notification area: the stand-in for Shell_NotifyIconW records
// every call and takes or refuses it as the test says.
struct NotifyCall {
    DWORD message;
    UINT id;
    UINT flags;
    UINT callback;
    HICON icon;
    UINT version;
    HWND window;
};

std::vector<NotifyCall> g_calls;
std::optional<DWORD> g_refuse_with;  // the error number the stand-in fails with, if it fails

BOOL WINAPI recording_notify(DWORD message, PNOTIFYICONDATAW data) {
    g_calls.push_back({message, data->uID, data->uFlags, data->uCallbackMessage, data->hIcon,
                       data->uVersion, data->hWnd});
    if (g_refuse_with && message == NIM_ADD) {
        ::SetLastError(*g_refuse_with);
        return FALSE;
    }
    return TRUE;
}

std::vector<std::pair<DWORD, UINT>> calls_made() {
    std::vector<std::pair<DWORD, UINT>> made;
    for (const auto& call : g_calls)
        made.emplace_back(call.message, call.id);
    return made;
}

// What a popup menu showed while it was open, and whether one opened at all.
struct Popup {
    bool opened = false;
    std::vector<std::wstring> texts;
    std::vector<UINT> ids;
};

// The menu of an open popup menu window, read back through the system.
void read_menu(HWND menu_window, Popup& popup) {
    auto menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING | MIIM_ID;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        std::wstring text(info.cch, L'\0');
        info.dwTypeData = text.data();
        info.cch += 1;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        popup.texts.push_back(text);
        popup.ids.push_back(info.wID);
    }
}

HWND open_popup_window() {
    HWND window = ::FindWindowW(L"#32768", nullptr);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

// Plays the user at a popup menu from another thread while the main thread sends the icons'
// window an event: waits up to `patience` for a menu to open, reads it, then presses `keys` in
// it, or closes it without a choice when there are none. The main thread serves its messages
// until the watch ends.
class MenuUser {
  public:
    MenuUser(std::vector<WPARAM> keys, std::chrono::milliseconds patience)
        : thread_([this, keys = std::move(keys), patience] { watch(keys, patience); }) {}

    // Serves the main thread's messages until the watch has ended; what the menu showed.
    Popup finish() {
        while (!done_) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            std::this_thread::sleep_for(5ms);
        }
        thread_.join();
        return popup_;
    }

  private:
    void watch(const std::vector<WPARAM>& keys, std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        HWND menu_window = nullptr;
        while (!(menu_window = open_popup_window()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (menu_window) {
            popup_.opened = true;
            read_menu(menu_window, popup_);
            for (WPARAM key : keys)
                ::PostMessageW(menu_window, WM_KEYDOWN, key, 0);
            if (keys.empty()) ::PostMessageW(menu_window, WM_CANCELMODE, 0, 0);
            // The menu is gone once its window is.
            while (open_popup_window())
                std::this_thread::sleep_for(10ms);
        }
        done_ = true;
    }

    Popup popup_;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// Sends the icons' window what the notification area sends for `event` on icon `id`, as the
// main thread's loop would deliver it, while a user at the menu does `keys`.
Popup user_event(const TrayIcons& icons, UINT id, UINT event, std::vector<WPARAM> keys,
                 std::chrono::milliseconds patience = 5s) {
    MenuUser user(std::move(keys), patience);
    ::SendMessageW(icons.window(), TrayIcons::kCallbackMessage, MAKEWPARAM(40, 30),
                   MAKELPARAM(event, id));
    return user.finish();
}

// A short patience for where no menu may open.
constexpr auto kNoMenuPatience = 500ms;

class TrayIconsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_refuse_with.reset();
        auto created = TrayIcons::create(&recording_notify);
        ASSERT_TRUE(created) << created.error();
        icons_ = std::move(*created);
    }

    void TearDown() override {
        icons_.reset();
        g_calls.clear();
    }

    // The application's two icons: the configured one without a menu, then the one with the
    // menu, which opens on a right click only.
    void add_both() {
        ASSERT_TRUE(icons_->add(without_menu("main")));
        ASSERT_TRUE(icons_->add(with_menu("4242-0", {{"show", "Open Kestrawind: Drovath Ulmenor"},
                                                     {"quit", "Quit Application"}})));
    }

    static TrayModel without_menu(std::string id) {
        TraySpec spec;
        spec.id = std::move(id);
        return TrayModel(std::move(spec), picture());
    }

    TrayModel with_menu(std::string id, std::vector<MenuItem> items, bool on_left = false) {
        return TrayModel(
            TraySpec{
                .id = std::move(id),
                .menu = std::move(items),
                .menu_on_left_click = on_left,
                .on_menu_event = [this](std::string_view chosen) { chosen_.emplace_back(chosen); }},
            picture());
    }

    static Image picture() {
        return Image{config::icon_pixels(), config::kIconSize, config::kIconSize};
    }

    std::unique_ptr<TrayIcons> icons_;
    std::vector<std::string> chosen_;
};

TEST_F(TrayIconsTest, EachIconIsAddedWithVersionFourItsPictureAndNoTip) {
    add_both();
    using Made = std::vector<std::pair<DWORD, UINT>>;
    EXPECT_EQ(calls_made(),
              (Made{{NIM_ADD, 0}, {NIM_SETVERSION, 0}, {NIM_ADD, 1}, {NIM_SETVERSION, 1}}));
    for (const auto& call : g_calls) {
        EXPECT_EQ(call.window, icons_->window());
        if (call.message == NIM_SETVERSION) {
            EXPECT_EQ(call.version, UINT{NOTIFYICON_VERSION_4});
            continue;
        }
        EXPECT_EQ(call.flags, UINT{NIF_MESSAGE | NIF_ICON}) << "no tip, no shown tip";
        EXPECT_EQ(call.callback, TrayIcons::kCallbackMessage);
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(call.icon, &info));
        BITMAP colour{};
        ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
        EXPECT_EQ(colour.bmWidth, ::GetSystemMetrics(SM_CXSMICON));
        EXPECT_EQ(colour.bmHeight, ::GetSystemMetrics(SM_CYSMICON));
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
    }
    // The window hears the taskbar's broadcast: it is a top-level window, not a message-only one.
    EXPECT_EQ(::GetAncestor(icons_->window(), GA_PARENT), ::GetDesktopWindow());
}

TEST_F(TrayIconsTest, ARightClickOpensTheMenuAndTheChoiceReachesTheHandler) {
    add_both();
    struct Case {
        const char* what;
        std::vector<WPARAM> keys;
        std::vector<std::string> chosen;
    };
    const Case cases[] = {
        {"first entry", {VK_DOWN, VK_RETURN}, {"show"}},
        {"second entry", {VK_DOWN, VK_DOWN, VK_RETURN}, {"quit"}},
        {"closed without a choice", {}, {}},
    };
    for (const auto& c : cases) {
        chosen_.clear();
        const auto popup = user_event(*icons_, 1, WM_CONTEXTMENU, c.keys);
        ASSERT_TRUE(popup.opened) << c.what;
        EXPECT_EQ(popup.texts, (std::vector<std::wstring>{L"Open Kestrawind: Drovath Ulmenor",
                                                          L"Quit Application"}))
            << c.what;
        EXPECT_EQ(popup.ids, (std::vector<UINT>{1, 2})) << c.what;
        EXPECT_EQ(chosen_, c.chosen) << c.what;
    }
}

TEST_F(TrayIconsTest, MenuTextsShowAsGivenWithAmpersandsDoubled) {
    ASSERT_TRUE(icons_->add(
        with_menu("texts", {{"a", "R&D && Co"}, {"b", "Ärger über Öl – 𝄞"}, {"c", ""}})));
    const auto popup = user_event(*icons_, 0, WM_CONTEXTMENU, {});
    ASSERT_TRUE(popup.opened);
    EXPECT_EQ(popup.texts, (std::vector<std::wstring>{L"R&&D &&&& Co", L"Ärger über Öl – 𝄞", L""}));
    EXPECT_EQ(menu_label("a&b"), L"a&&b");
}

TEST_F(TrayIconsTest, NothingOpensWhereNoMenuIsAskedFor) {
    add_both();
    ASSERT_TRUE(icons_->add(with_menu("left", {{"x", "Left"}}, /*on_left=*/true)));
    struct Case {
        const char* what;
        UINT id;
        UINT event;
        bool opens;
    };
    const Case cases[] = {
        {"right click on the icon without a menu", 0, WM_CONTEXTMENU, false},
        {"left click on the icon without a menu", 0, NIN_SELECT, false},
        {"left click on the icon with a menu", 1, NIN_SELECT, false},
        {"left button released on the icon with a menu", 1, WM_LBUTTONUP, false},
        {"keyboard selection of the icon with a menu", 1, NIN_KEYSELECT, false},
        {"an icon that does not exist", 7, WM_CONTEXTMENU, false},
        // The model's own switch still opens the menu on a left click.
        {"left click on an icon whose menu opens on the left", 2, NIN_SELECT, true},
    };
    for (const auto& c : cases) {
        const auto popup = user_event(*icons_, c.id, c.event, {},
                                      c.opens ? std::chrono::milliseconds(5s) : kNoMenuPatience);
        EXPECT_EQ(popup.opened, c.opens) << c.what;
    }
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(TrayIconsTest, ANewTaskbarGetsEveryIconAgainUntilTheyAreRemoved) {
    add_both();
    const UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
    using Made = std::vector<std::pair<DWORD, UINT>>;

    g_calls.clear();
    ::SendMessageW(icons_->window(), taskbar_created, 0, 0);
    EXPECT_EQ(calls_made(),
              (Made{{NIM_ADD, 0}, {NIM_SETVERSION, 0}, {NIM_ADD, 1}, {NIM_SETVERSION, 1}}));
    // Added again, the icons still answer as before.
    EXPECT_TRUE(user_event(*icons_, 1, WM_CONTEXTMENU, {}).opened);

    g_calls.clear();
    icons_->remove_all();
    EXPECT_EQ(calls_made(), (Made{{NIM_DELETE, 0}, {NIM_DELETE, 1}}));

    // Removed icons stay away: no new taskbar brings them back, the destructor removes nothing
    // twice, and their menus no longer open.
    g_calls.clear();
    ::SendMessageW(icons_->window(), taskbar_created, 0, 0);
    EXPECT_FALSE(user_event(*icons_, 1, WM_CONTEXTMENU, {}, kNoMenuPatience).opened);
    icons_.reset();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TrayIconsTest, TheDestructorRemovesEveryIcon) {
    add_both();
    g_calls.clear();
    icons_.reset();
    EXPECT_EQ(calls_made(),
              (std::vector<std::pair<DWORD, UINT>>{{NIM_DELETE, 0}, {NIM_DELETE, 1}}));
}

TEST_F(TrayIconsTest, AnIconTheNotificationAreaRefusesIsAnErrorWithTheSystemsText) {
    struct Case {
        DWORD error;
        std::string text;
    };
    const Case cases[] = {
        {ERROR_TIMEOUT, "failed to create the tray icon `main`: " +
                            platform::fs::system_error_text(ERROR_TIMEOUT)},
        {0, "failed to create the tray icon `main`: the notification area refused it"},
    };
    for (const auto& c : cases) {
        g_refuse_with = c.error;
        auto added = icons_->add(without_menu("main"));
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error(), c.text);
        if (c.error != 0) {
            EXPECT_TRUE(added.error().ends_with("(os error 1460)")) << added.error();
        }
    }
    // A refused icon is not kept: a new taskbar does not get it, and the next icon takes its
    // number.
    g_refuse_with.reset();
    g_calls.clear();
    ::SendMessageW(icons_->window(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(g_calls.empty());
    ASSERT_TRUE(icons_->add(without_menu("main")));
    EXPECT_EQ(g_calls.front().id, 0u);
}

// The real notification area (wine's, under the virtual display): it takes both icons, and
// after `remove_all` knows neither any more.
TEST(TrayIconsInTheNotificationArea, TakesTheIconsAndLosesThemOnRemoval) {
    auto created = TrayIcons::create();
    ASSERT_TRUE(created) << created.error();
    auto& icons = **created;
    const Image picture{config::icon_pixels(), config::kIconSize, config::kIconSize};
    TraySpec plain;
    plain.id = "main";
    ASSERT_TRUE(icons.add(TrayModel(plain, picture)));
    TraySpec menu;
    menu.id = "4242-0";
    menu.menu = {{"show", "Open Kestrawind: Drovath Ulmenor"}, {"quit", "Quit Application"}};
    ASSERT_TRUE(icons.add(TrayModel(menu, picture)));

    auto known = [&](UINT id) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = icons.window();
        data.uID = id;
        return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    };
    EXPECT_TRUE(known(0));
    EXPECT_TRUE(known(1));
    icons.remove_all();
    EXPECT_FALSE(known(0));
    EXPECT_FALSE(known(1));
}

}  // namespace
}  // namespace kestrawind::framework::win32
