#pragma once

// Finding an installed WebView2 Runtime without WebView2Loader.dll: its registry entries, its
// version rules and the paths beneath it. The engine's maker documents none of this; it is what
// its loader is known to do, and may change with any runtime.

#include <windows.h>

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrawind::framework::win32 {

struct RuntimeVersion {
    std::array<std::uint32_t, 4> parts{};

    auto operator<=>(const RuntimeVersion&) const = default;
    std::string text() const;
};

// "120.0.2210.55": exactly four decimal numbers. Anything else is not a runtime version.
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text);

// Runtimes whose third version number is lower crash when created without the loader.
inline constexpr std::uint32_t kMinimumRuntimeBuild = 1150;

bool is_supported(const RuntimeVersion& version);

// The runtime's engine DLL beneath a version folder, or beneath a Fixed Version folder.
std::filesystem::path engine_dll_path(const std::filesystem::path& runtime_folder);

// The version a version folder is named for (its last component), if it is one.
std::optional<RuntimeVersion> version_of_folder(std::wstring_view version_folder);

struct RuntimeChoice {
    std::filesystem::path dll;
    RuntimeVersion version;
};

struct RuntimeSearch {
    std::optional<RuntimeChoice> chosen;
    // Runtimes passed over for being too old, so that the error can say so.
    std::vector<RuntimeVersion> too_old;
};

// The first of `version_folders` (in search order) that names a supported version and whose DLL
// `exists`; folders that name no version or hold no DLL are passed over.
RuntimeSearch choose_runtime(std::span<const std::wstring> version_folders,
                             const std::function<bool(const std::filesystem::path&)>& exists);

// The version folders the registry names, in search order: channel by channel (WebView2 Runtime,
// Beta, Dev, Canary), and within a channel each of `roots` in turn. The roots are parameters so
// that tests can search keys of their own.
std::vector<std::wstring> registered_runtime_folders(std::span<const HKEY> roots);

// Machine-wide installs first, then the user's own.
inline const std::array<HKEY, 2> kRegistryRoots = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

// A Fixed Version folder as configured: a relative one is taken from the executable's folder.
std::filesystem::path fixed_version_folder(std::wstring_view configured,
                                           const std::filesystem::path& executable_folder);

// Browser arguments with `extra` appended, one space between.
std::wstring join_browser_arguments(std::wstring_view arguments, std::wstring_view extra);

// Where the engine keeps the application's profile: a folder named for the application in the
// user's local application data.
std::filesystem::path user_data_folder(const std::filesystem::path& local_app_data,
                                       std::wstring_view app_identifier);

}  // namespace kestrawind::framework::win32
