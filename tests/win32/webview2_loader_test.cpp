// Where the loader takes the engine from, and what it says when there is none. A planted
// WebView2Loader.dll that remembers being called shows which folders the loader reads.

#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/win32/com.hpp"
#include "framework/win32/webview2_loader.hpp"
#include "private_registry.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::framework::win32 {
namespace {

using testing::PrivateRegistry;
using testing::ScopedEnv;
using testing::TempDir;

// The identifier becomes the name of the profile folder under LocalAppData, as
// TakesTheLoaderBesideTheProgramWithTheApplicationsProfileFolder checks.
constexpr wchar_t kAppIdentifier[] = L"com.kestrawind.halvane";
// This is the exact message expected when no usable runtime is registered and no loader sits
// beside the program. It names the test executable because that is the program running the loader.
constexpr char kNoRuntime[] =
    "the WebView2 Runtime is not installed: install it from Microsoft's WebView2 download page "
    "(https://developer.microsoft.com/microsoft-edge/webview2/), or put WebView2Loader.dll beside "
    "kestrawind_framework_win32_tests.exe";

// This is the path of the planted loader, as given by the KESTRAWIND_PLANTED_LOADER macro.
std::filesystem::path planted_loader() {
    return KESTRAWIND_PLANTED_LOADER;
}

// The copy takes the name kLoaderDll, so a load by that name inside `folder` finds it. copy_file
// throws if the target already exists, so each folder can be planted only once.
std::filesystem::path plant(const std::filesystem::path& folder) {
    auto copy = folder / kLoaderDll;
    std::filesystem::copy_file(planted_loader(), copy);
    return copy;
}

// The returned path is built from `folder` before the locals are destroyed at return, so `owned`
// still holds the buffer while it is read.
std::filesystem::path local_app_data() {
    PWSTR folder = nullptr;
    EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder), S_OK);
    CoTaskMemString owned(folder);
    return folder;
}

// The engine variables of the machine running the tests must not steer the loader.
class Loader : public ::testing::Test {
  protected:
    // std::nullopt asks for each variable to be absent while the fixture lives.
    // ReportsABrokenLoaderOrFixedVersionFolder sets one again in its own narrower scope.
    ScopedEnv browser_folder_{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", std::nullopt};
    ScopedEnv user_data_{"WEBVIEW2_USER_DATA_FOLDER", std::nullopt};
    ScopedEnv arguments_{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", std::nullopt};
};

// The planted DLL is made reachable by name in three ways. The request gives no executable folder
// and no registry, so the only right outcome is kNoRuntime with the planted file never loaded.
TEST_F(Loader, NeverTakesTheLoaderFromTheWorkingDirectoryOrTheSearchPath) {
    TempDir trap;
    auto planted = plant(trap.path());
    auto previous = std::filesystem::current_path();
    // The working directory, the DLL directory and PATH all point at the trap, so each place a
    // load by name may search holds the planted copy.
    std::filesystem::current_path(trap.path());
    ::SetDllDirectoryW(trap.path().c_str());
    ScopedEnv path("PATH", trap.path().string());

    EngineRequest request;
    request.app_identifier = kAppIdentifier;
    // Empty roots keep the registry of the machine running the tests out of the search.
    request.registry_roots = {};  // and no installed runtime
    auto created = create_webview2_environment(request, nullptr);
    // Given a full path, GetModuleHandleW returns null unless that exact file is loaded in the
    // process.
    EXPECT_EQ(::GetModuleHandleW(planted.c_str()), nullptr);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), kNoRuntime);

    // A control: a load by name would have found the planted DLL.
    HMODULE by_name = ::LoadLibraryW(kLoaderDll);
    // This control proves the trap is live: a load by name must resolve to the planted file.
    // Otherwise the null check above would pass for the wrong reason.
    EXPECT_EQ(by_name, ::GetModuleHandleW(planted.c_str()));
    EXPECT_NE(by_name, nullptr);
    if (by_name != nullptr) ::FreeLibrary(by_name);
    ::SetDllDirectoryW(nullptr);
    std::filesystem::current_path(previous);
}

// The planted loader answers environment creation with E_NOTIMPL, so creation fails with that
// text. The loader must still have been taken from executable_folder and handed the user data
// folder.
TEST_F(Loader, TakesTheLoaderBesideTheProgramWithTheApplicationsProfileFolder) {
    TempDir program;
    auto planted = plant(program.path());
    EngineRequest request;
    request.app_identifier = kAppIdentifier;
    request.executable_folder = program.path();
    auto created = create_webview2_environment(request, nullptr);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(),
              "the WebView2 environment could not be created: " + hresult_text(E_NOTIMPL));
    // hresult_text must carry the code in hexadecimal within parentheses, not only a description.
    EXPECT_NE(created.error().find("(0x80004001)"), std::string::npos) << created.error();

    HMODULE module = ::GetModuleHandleW(planted.c_str());
    ASSERT_NE(module, nullptr);
    using Read = const wchar_t* (*)();
    // Passing through void* converts the FARPROC to the exported function's type without a direct
    // cast between two function pointer types.
    auto read = reinterpret_cast<Read>(
        reinterpret_cast<void*>(::GetProcAddress(module, "PlantedLoaderUserDataFolder")));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read(), nullptr);
    // The user data folder is LocalAppData joined with the identifier, e.g.
    // ...\AppData\Local\com.kestrawind.halvane.
    EXPECT_EQ(std::filesystem::path(read()), local_app_data() / kAppIdentifier);
}

// The cases share one registry, and each arrange only adds keys. Every case therefore also sees
// the keys of the cases before it.
TEST_F(Loader, SaysWhatIsWrongWhenNoUsableRuntimeIsFound) {
    TempDir program;
    TempDir runtimes;
    PrivateRegistry registry;
    // An old runtime, complete with its DLL.
    auto old_folder = runtimes.path() / "98.0.1108.50";
    std::filesystem::create_directories(engine_dll_path(old_folder).parent_path());
    // Only the file's existence at engine_dll_path matters: it is never loaded, so its contents
    // are arbitrary.
    std::ofstream(engine_dll_path(old_folder)) << "not loaded";
    // A newer one whose DLL is gone.
    auto gone_folder = runtimes.path() / "120.0.2210.55";

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"nothing registered", [] {}, kNoRuntime},
        {"a registered runtime without its DLL",
         [&] {
             // A registered folder whose DLL is missing is passed over silently, so the message is
             // the same as when nothing is registered.
             PrivateRegistry::put(registry.machine(), testing::kStableChannel, L"EBWebView",
                                  gone_folder.wstring());
         },
         kNoRuntime},
        {"only an old runtime",
         [&] {
             // The stable key from the previous case is still present and still skipped. The old
             // runtime is the only one with a DLL, so it is named in the message.
             PrivateRegistry::put(registry.user(), testing::kBetaChannel, L"EBWebView",
                                  old_folder.wstring());
         },
         "the installed WebView2 Runtime is too old (98.0.1108.50; this program needs one whose "
         "third version number is at least 1150): install it from Microsoft's WebView2 download "
         "page (https://developer.microsoft.com/microsoft-edge/webview2/), or put "
         "WebView2Loader.dll beside kestrawind_framework_win32_tests.exe"},
    };
    for (const auto& c : cases) {
        c.arrange();
        EngineRequest request;
        request.app_identifier = kAppIdentifier;
        request.executable_folder = program.path();
        // The roots aim the search at the test's private keys only.
        request.registry_roots = registry.roots();
        auto created = create_webview2_environment(request, nullptr);
        ASSERT_FALSE(created) << c.name;
        EXPECT_EQ(created.error(), c.error) << c.name;
    }
}

TEST_F(Loader, ReportsABrokenLoaderOrFixedVersionFolder) {
    TempDir program;
    TempDir fixed;
    std::ofstream(program.path() / kLoaderDll) << "not a DLL";
    EngineRequest request;
    request.app_identifier = kAppIdentifier;
    request.executable_folder = program.path();
    auto created = create_webview2_environment(request, nullptr);
    ASSERT_FALSE(created);
    EXPECT_EQ(
        created.error().rfind("cannot load " + (program.path() / kLoaderDll).string() + ": ", 0),
        0u)
        << created.error();

    std::filesystem::remove(program.path() / kLoaderDll);
    ScopedEnv folder("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.path().string());
    created = create_webview2_environment(request, nullptr);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " + fixed.path().string() +
                                   ", which holds no WebView2 Runtime (no " +
                                   engine_dll_path(fixed.path()).string() + ")");
}

}  // namespace
}  // namespace kestrawind::framework::win32
