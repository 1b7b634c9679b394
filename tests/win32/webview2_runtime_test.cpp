// The loader-less runtime search: version rules, the choice among registered runtimes, the
// paths beneath them, and the registry search itself against keys of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/win32/webview2_runtime.hpp"
#include "private_registry.hpp"

namespace kestrawind::framework::win32 {
namespace {

// A version must be exactly four dot-separated decimal fields, each fitting in 32 bits. Leading
// zeros are accepted ("02210" gives 2210). Blanks, signs, surrounding text, empty fields or a
// count other than four are refused. 4294967296 is 2^32 and overflows; 4294967295 is the largest
// that fits.
TEST(WebView2Runtime, ParsesOnlyFourPartVersions) {
    struct Case {
        const wchar_t* text;
        std::optional<std::array<std::uint32_t, 4>> parts;
    };
    const Case cases[] = {
        {L"120.0.2210.55", {{120, 0, 2210, 55}}},
        {L"87.0.664.37", {{87, 0, 664, 37}}},
        {L"120.0.02210.055", {{120, 0, 2210, 55}}},
        {L"1.2.3", std::nullopt},
        {L"1.2.3.4.5", std::nullopt},
        {L"1.2..4", std::nullopt},
        {L"120.0.2210.55 beta", std::nullopt},
        {L" 120.0.2210.55", std::nullopt},
        {L"-1.0.2210.55", std::nullopt},
        {L"a.b.c.d", std::nullopt},
        {L"", std::nullopt},
        {L"4294967296.0.1150.0", std::nullopt},
        {L"4294967295.0.1150.0", {{4294967295u, 0, 1150, 0}}},
    };
    for (const auto& c : cases) {
        auto version = parse_runtime_version(c.text);
        // The wide text is wrapped in std::filesystem::path so gtest can print it in the failure
        // message.
        ASSERT_EQ(version.has_value(), c.parts.has_value()) << std::filesystem::path(c.text);
        if (version) {
            EXPECT_EQ(version->parts, *c.parts);
        }
    }
}

// Support depends on the third field alone, which must be at least 1150: 99.0.1149.99 is refused
// and 99.0.1150.0 is taken.
TEST(WebView2Runtime, RefusesRuntimesBelowTheMinimumBuildAndOrdersVersions) {
    struct Case {
        const wchar_t* text;
        bool supported;
    };
    const Case cases[] = {
        {L"98.0.1108.50", false}, {L"99.0.1149.99", false}, {L"99.0.1150.0", true},
        {L"120.0.2210.55", true}, {L"87.0.664.37", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_supported(*parse_runtime_version(c.text)), c.supported)
            << std::filesystem::path(c.text);
    }
    // Ordering compares field by field numerically. 99.x is below 100.x even though its third
    // field, 1150, exceeds 1000.
    EXPECT_LT(*parse_runtime_version(L"99.0.1150.38"), *parse_runtime_version(L"100.0.1000.0"));
    // The fourth fields compare as numbers, not text, so 9 is below 10.
    EXPECT_LT(*parse_runtime_version(L"120.0.2210.9"), *parse_runtime_version(L"120.0.2210.10"));
    // text() gives the narrow form back in the same dotted layout.
    EXPECT_EQ(parse_runtime_version(L"120.0.2210.55")->text(), "120.0.2210.55");
}

// The engine DLL lies at EBWebView\x64 under the runtime folder.
TEST(WebView2Runtime, BuildsThePathsBeneathARuntime) {
    EXPECT_EQ(engine_dll_path(L"C:\\rt\\120.0.2210.55"),
              std::filesystem::path(L"C:\\rt\\120.0.2210.55\\EBWebView\\x64\\"
                                    L"EmbeddedBrowserWebView.dll"));
    // An absolute fixed-version folder is kept as given; a relative one is resolved against the
    // program's folder.
    EXPECT_EQ(fixed_version_folder(L"D:\\fixed", L"C:\\app"), std::filesystem::path(L"D:\\fixed"));
    EXPECT_EQ(fixed_version_folder(L"runtime\\x", L"C:\\app"),
              std::filesystem::path(L"C:\\app\\runtime\\x"));
    EXPECT_EQ(user_data_folder(L"C:\\Users\\u\\AppData\\Local", L"com.kestrawind.halvane"),
              std::filesystem::path(L"C:\\Users\\u\\AppData\\Local\\com.kestrawind.halvane"));

    struct Folder {
        const wchar_t* folder;
        std::optional<std::wstring> version;
    };
    // version_of_folder parses the folder's last component. A trailing separator or forward
    // slashes still yield the version; a non-version name or empty text gives none.
    const Folder folders[] = {
        {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.55",
         L"120.0.2210.55"},
        {L"C:\\rt\\120.0.2210.55\\", L"120.0.2210.55"},
        {L"C:/rt/120.0.2210.55", L"120.0.2210.55"},
        {L"120.0.2210.55", L"120.0.2210.55"},
        {L"C:\\rt\\Application", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& f : folders) {
        auto version = version_of_folder(f.folder);
        ASSERT_EQ(version.has_value(), f.version.has_value()) << std::filesystem::path(f.folder);
        if (version) {
            EXPECT_EQ(*version, *parse_runtime_version(*f.version));
        }
    }

    // The two argument strings join with one space, and an empty side adds nothing.
    EXPECT_EQ(join_browser_arguments(L"", L""), L"");
    EXPECT_EQ(join_browser_arguments(L"--a", L""), L"--a");
    EXPECT_EQ(join_browser_arguments(L"", L"--b"), L"--b");
    EXPECT_EQ(join_browser_arguments(L"--a --c", L"--b"), L"--a --c --b");
}

// The folders are walked in order, and the first whose DLL exists and whose version is supported
// wins. Old runtimes that have their DLL are collected in too_old. Folders without a DLL, or with
// a name that is no version, are skipped and not named.
TEST(WebView2Runtime, ChoosesTheFirstUsableRuntimeInSearchOrder) {
    const std::wstring stable = L"C:\\rt\\120.0.2210.55";
    const std::wstring beta = L"C:\\beta\\121.0.2277.4";
    const std::wstring old = L"C:\\rt\\98.0.1108.50";
    const std::wstring unnamed = L"C:\\rt\\Application";
    struct Case {
        const char* name;
        std::vector<std::wstring> folders;
        std::set<std::wstring> with_dll;
        std::optional<std::wstring> chosen;
        std::vector<std::string> too_old;
    };
    const std::vector<Case> cases = {
        {"the first wins", {stable, beta}, {stable, beta}, stable, {}},
        {"a folder without its DLL is passed over", {stable, beta}, {beta}, beta, {}},
        {"an old runtime is passed over and named",
         {old, beta},
         {old, beta},
         beta,
         {"98.0.1108.50"}},
        {"only an old runtime", {old}, {old}, std::nullopt, {"98.0.1108.50"}},
        {"an old folder without its DLL is not named", {old}, {}, std::nullopt, {}},
        {"a folder named for no version", {unnamed, stable}, {unnamed, stable}, stable, {}},
        {"nothing registered", {}, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // The predicate answers from with_dll whether a DLL exists, so no disk is read.
        auto search = choose_runtime(c.folders, [&](const std::filesystem::path& dll) {
            for (const auto& folder : c.with_dll) {
                if (dll == engine_dll_path(folder)) return true;
            }
            return false;
        });
        ASSERT_EQ(search.chosen.has_value(), c.chosen.has_value()) << c.name;
        if (search.chosen) {
            EXPECT_EQ(search.chosen->dll, engine_dll_path(*c.chosen)) << c.name;
            // The chosen version is the one parsed from the folder's name, not read from the DLL.
            EXPECT_EQ(search.chosen->version, *version_of_folder(*c.chosen)) << c.name;
        }
        std::vector<std::string> too_old;
        for (const auto& version : search.too_old)
            too_old.push_back(version.text());
        EXPECT_EQ(too_old, c.too_old) << c.name;
    }
}

// Channels come stable, then beta, then canary, and within each channel the machine key comes
// before the user key, whatever order the keys were written in.
TEST(WebView2Runtime, ListsRegisteredRuntimesChannelByChannelMachineBeforeUser) {
    using testing::PrivateRegistry;
    PrivateRegistry registry;
    // An empty private registry yields an empty list rather than an error.
    EXPECT_TRUE(registered_runtime_folders(registry.roots()).empty());

    PrivateRegistry::put(registry.user(), testing::kCanaryChannel, L"EBWebView",
                         L"C:\\user\\canary");
    PrivateRegistry::put(registry.machine(), testing::kBetaChannel, L"EBWebView",
                         L"C:\\machine\\beta");
    PrivateRegistry::put(registry.user(), testing::kStableChannel, L"EBWebView",
                         L"C:\\user\\stable");
    PrivateRegistry::put(registry.machine(), testing::kStableChannel, L"EBWebView",
                         L"C:\\machine\\stable");
    // Neither an empty value nor another value names a runtime.
    PrivateRegistry::put(registry.user(), testing::kDevChannel, L"EBWebView", L"");
    // A pv value holding a version is not taken as a folder, so the dev channel adds nothing.
    PrivateRegistry::put(registry.machine(), testing::kDevChannel, L"pv", L"120.0.2210.55");
    EXPECT_EQ(registered_runtime_folders(registry.roots()),
              (std::vector<std::wstring>{L"C:\\machine\\stable", L"C:\\user\\stable",
                                         L"C:\\machine\\beta", L"C:\\user\\canary"}));
}

}  // namespace
}  // namespace kestrawind::framework::win32
