/*
 * Finds installed WebView2 runtimes and judges their versions. registered_runtime_folders reads a
 * folder path from each channel key under each given registry root. choose_runtime then parses
 * each folder's final name as a version, keeps only folders whose engine DLL exists, and picks the
 * first that meets kMinimumRuntimeBuild, recording the older ones for the error text. The
 * remaining helpers build the engine DLL path, resolve a fixed-version folder, join browser
 * arguments and name the user data folder.
 */
#include "framework/win32/webview2_runtime.hpp"

#include <charconv>

namespace kestrawind::framework::win32 {
namespace {

// The runtime's update client keeps one key per channel; EBWebView names the version folder.
constexpr std::array<const wchar_t*, 4> kChannelKeys = {
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
constexpr wchar_t kFolderValue[] = L"EBWebView";

#if defined(__aarch64__)
// The architecture is fixed at compile time and selects the engine DLL's subfolder, so the engine
// DLL of another architecture is never picked.
constexpr wchar_t kArchitecture[] = L"arm64";
#elif defined(__x86_64__)
constexpr wchar_t kArchitecture[] = L"x64";
#else
constexpr wchar_t kArchitecture[] = L"x86";
#endif

std::optional<std::wstring> read_folder_value(HKEY root, const wchar_t* key) {
    HKEY opened = nullptr;
    // Reads the 32-bit registry view; a missing key simply yields no folder.
    if (::RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::wstring> value;
    DWORD bytes = 0;
    // The first call passes no buffer and only asks for the size in bytes.
    if (::RegGetValueW(opened, nullptr, kFolderValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) ==
        ERROR_SUCCESS) {
        // One spare character of slack is added, and bytes is then reset to the real buffer size
        // for the second call.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (::RegGetValueW(opened, nullptr, kFolderValue, RRF_RT_REG_SZ, nullptr, text.data(),
                           &bytes) == ERROR_SUCCESS) {
            // Everything from the first NUL on is dropped, both the terminator and the slack, and
            // an empty value counts as absent.
            text.resize(text.find(L'\0'));
            if (!text.empty()) value = std::move(text);
        }
    }
    ::RegCloseKey(opened);
    return value;
}

}  // namespace

std::string RuntimeVersion::text() const {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '.';
        out += std::to_string(parts[i]);
    }
    return out;
}

std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text) {
    RuntimeVersion version;
    std::size_t at = 0;
    // Each part must be plain decimal digits, with no sign or spaces, and parts are separated by
    // single dots. For example, "1..2" fails on the empty part, and a number too large for a part
    // makes from_chars fail.
    for (std::size_t i = 0; i < version.parts.size(); ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != L'.') return std::nullopt;
            ++at;
        }
        std::string digits;
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
            digits += static_cast<char>(text[at]);
            ++at;
        }
        if (digits.empty()) return std::nullopt;
        auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), version.parts[i]);
        if (error != std::errc{}) return std::nullopt;
    }
    // Trailing text after the last part, even one more dot, rejects the whole string.
    if (at != text.size()) return std::nullopt;
    return version;
}

bool is_supported(const RuntimeVersion& version) {
    // Only the third number is compared, so the first two have no effect on the result.
    return version.parts[2] >= kMinimumRuntimeBuild;
}

std::filesystem::path engine_dll_path(const std::filesystem::path& runtime_folder) {
    return runtime_folder / L"EBWebView" / kArchitecture / L"EmbeddedBrowserWebView.dll";
}

std::optional<RuntimeVersion> version_of_folder(std::wstring_view version_folder) {
    // Trailing separators are stripped first, so "C:\\rt\\99.0.1150.38\\" still yields
    // "99.0.1150.38".
    while (!version_folder.empty() &&
           (version_folder.back() == L'\\' || version_folder.back() == L'/'))
        version_folder.remove_suffix(1);
    auto separator = version_folder.find_last_of(L"\\/");
    if (separator != std::wstring_view::npos) version_folder.remove_prefix(separator + 1);
    return parse_runtime_version(version_folder);
}

RuntimeSearch choose_runtime(std::span<const std::wstring> version_folders,
                             const std::function<bool(const std::filesystem::path&)>& exists) {
    RuntimeSearch search;
    for (const auto& folder : version_folders) {
        auto version = version_of_folder(folder);
        // Folders with unparsable names and folders without the DLL are skipped silently; neither
        // counts as too old.
        if (!version) continue;
        auto dll = engine_dll_path(folder);
        if (!exists(dll)) continue;
        if (!is_supported(*version)) {
            search.too_old.push_back(*version);
            continue;
        }
        search.chosen = RuntimeChoice{std::move(dll), *version};
        // The search stops at the first supported runtime, so later and possibly newer folders are
        // never examined.
        break;
    }
    return search;
}

std::vector<std::wstring> registered_runtime_folders(std::span<const HKEY> roots) {
    std::vector<std::wstring> folders;
    // Channels are the outer loop, which makes channel order take priority over root order in the
    // result.
    for (const wchar_t* key : kChannelKeys) {
        for (HKEY root : roots) {
            if (auto folder = read_folder_value(root, key)) folders.push_back(std::move(*folder));
        }
    }
    return folders;
}

std::filesystem::path fixed_version_folder(std::wstring_view configured,
                                           const std::filesystem::path& executable_folder) {
    std::filesystem::path folder(configured);
    // An absolute path is returned unchanged, ignoring the executable's folder.
    if (folder.is_absolute()) return folder;
    return executable_folder / folder;
}

std::wstring join_browser_arguments(std::wstring_view arguments, std::wstring_view extra) {
    std::wstring joined(arguments);
    // A space is added only when both sides have text, so joining with an empty string never
    // leaves a stray space.
    if (!joined.empty() && !extra.empty()) joined += L' ';
    joined += extra;
    return joined;
}

std::filesystem::path user_data_folder(const std::filesystem::path& local_app_data,
                                       std::wstring_view app_identifier) {
    return local_app_data / std::filesystem::path(app_identifier);
}

}  // namespace kestrawind::framework::win32
