/*
 * Starts creating the WebView2 environment in one of two ways. If WebView2Loader.dll sits in the
 * executable's folder, it is loaded by full path and its exported creation function is called.
 * Otherwise the engine DLL is located, either from the browser-folder environment variable or from
 * the registry, and checked against the minimum build. Its internal entry point is then called
 * directly, and this code applies the user-data and extra-arguments variables itself. Each failure
 * before creation starts comes back as Result text that says what is missing, and loaded modules
 * are never freed.
 */
#include "framework/win32/webview2_loader.hpp"

#include <shlobj.h>

#include <cstdio>
#include <vector>

#include "framework/win32/com.hpp"
#include "framework/win32/webview2_options.hpp"
#include "platform/fs/fs.hpp"
#include "platform/process/process_info.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::framework::win32 {
namespace {

namespace fs = platform::fs;

constexpr char kDownloadPage[] =
    "Microsoft's WebView2 download page (https://developer.microsoft.com/microsoft-edge/webview2/)";

// Read by the engine's own loader; without it we honour them ourselves.
constexpr char kBrowserFolderVariable[] = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr char kUserDataVariable[] = "WEBVIEW2_USER_DATA_FOLDER";
constexpr char kArgumentsVariable[] = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

std::string path_text(const std::filesystem::path& path) {
    return fs::path_text(path);
}

std::string executable_name() {
    // Falls back to "the program" when the executable's file name is unknown, so the advice still
    // reads as a sentence.
    return platform::process::executable_file_name().value_or("the program");
}

std::string runtime_advice() {
    return std::string("install it from ") + kDownloadPage + ", or put WebView2Loader.dll beside " +
           executable_name();
}

std::string no_runtime_text() {
    return "the WebView2 Runtime is not installed: " + runtime_advice();
}

std::string too_old_text(const std::string& versions) {
    return "the installed WebView2 Runtime is too old (" + versions +
           "; this program needs one whose third version number is at least " +
           std::to_string(kMinimumRuntimeBuild) + "): " + runtime_advice();
}

// An unset variable and an empty one both yield nullopt, so setting a variable to nothing has the
// same effect as not setting it.
std::optional<std::wstring> variable(const char* name) {
    auto value = platform::process::environment_variable(name);
    if (!value || value->empty()) return std::nullopt;
    return platform::text::to_wide(*value);
}

bool file_exists(const std::filesystem::path& path) {
    // Any failure, whether a missing path, denied access or a malformed name, counts as "not
    // there", and so does a directory that carries the DLL's name.
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// By full path, and the DLL's own dependencies from its folder: never the search path.
Result<HMODULE> load_by_full_path(const std::filesystem::path& dll) {
    HMODULE module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return fail("cannot load " + path_text(dll) + ": " +
                    fs::system_error_text(static_cast<int>(::GetLastError())));
    }
    return module;
}

template <class Function>
Result<Function> find_export(HMODULE module, const std::filesystem::path& dll, const char* name) {
    auto address = ::GetProcAddress(module, name);
    if (address == nullptr) return fail(path_text(dll) + " does not export " + name);
    // The cast goes through void* to turn the generic FARPROC into the typed function pointer the
    // caller asked for.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

Result<std::filesystem::path> local_app_data() {
    PWSTR folder = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    // Ownership is taken before the check, so the shell's buffer is released whether the call
    // succeeded or not.
    CoTaskMemString owned(folder);
    if (FAILED(result) || folder == nullptr || *folder == L'\0')
        return fail("the local application data folder is unknown: " + hresult_text(result));
    return std::filesystem::path(folder);
}

Result<std::filesystem::path> own_folder(const EngineRequest& request) {
    // A folder given in the request is used as-is, without checking that it exists.
    if (request.executable_folder) return *request.executable_folder;
    auto executable = platform::process::executable_path();
    if (!executable) return fail("the program's own path is unknown");
    return executable->parent_path();
}

Result<void> through_loader_dll(
    const std::filesystem::path& dll, const std::filesystem::path& user_data,
    webview2::ICoreWebView2EnvironmentOptions* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Kept loaded for the life of the process: the environment's code may live in it.
    auto module = load_by_full_path(dll);
    if (!module) return std::unexpected(module.error());
    auto create = find_export<webview2::CreateCoreWebView2EnvironmentWithOptionsFunction>(
        *module, dll, "CreateCoreWebView2EnvironmentWithOptions");
    if (!create) return std::unexpected(create.error());
    // A null browser folder leaves the choice of runtime to the loader itself, and the user data
    // folder is always passed explicitly.
    HRESULT result = (*create)(nullptr, user_data.c_str(), options, handler);
    // The loader reports a missing runtime as file-not-found, so that one code becomes the install
    // advice instead of a raw HRESULT.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return fail(no_runtime_text());
    if (FAILED(result))
        return fail("the WebView2 environment could not be created: " + hresult_text(result));
    return {};
}

// The version a runtime DLL declares in its version resource.
std::optional<RuntimeVersion> file_version(const std::filesystem::path& dll) {
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(dll.c_str(), &ignored);
    // A size of zero means the file has no version resource, or could not be read.
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(dll.c_str(), 0, size, data.data())) return std::nullopt;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block "\\" yields the fixed file info; the length check ensures the whole struct is
    // present before its fields are read.
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    // Each DWORD holds two 16-bit parts, high word first: MS 0x00630000 and LS 0x047E0026 give
    // 99.0.1150.38.
    return RuntimeVersion{{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                           HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)}};
}

// The engine DLL that was found, plus the runtime-type code that the internal entry point is told.
struct FoundRuntime {
    std::filesystem::path dll;
    std::int32_t type;
};

Result<FoundRuntime> fixed_version_runtime(std::wstring_view configured,
                                           const std::filesystem::path& executable_folder) {
    // A relative configured folder is taken relative to the executable's folder, not the working
    // directory.
    auto folder = fixed_version_folder(configured, executable_folder);
    auto dll = engine_dll_path(folder);
    std::string named =
        std::string(kBrowserFolderVariable) + " names " + path_text(folder) + ", which ";
    // The checks run from the most basic to the most specific: the DLL is missing, its version is
    // unreadable, its version is too old.
    if (!file_exists(dll))
        return fail(named + "holds no WebView2 Runtime (no " + path_text(dll) + ")");
    auto version = file_version(dll);
    if (!version) return fail(named + "holds a WebView2 Runtime of unknown version");
    if (!is_supported(*version)) {
        return fail(named + "holds a WebView2 Runtime too old (" + version->text() +
                    "; this program needs one whose third version number is at least " +
                    std::to_string(kMinimumRuntimeBuild) + ")");
    }
    return FoundRuntime{dll, webview2::kRuntimeTypeFixedVersion};
}

Result<FoundRuntime> installed_runtime(std::span<const HKEY> roots) {
    auto folders = registered_runtime_folders(roots);
    // Folders arrive in channel order, then root order within each channel, and the first
    // supported one with an existing DLL wins.
    auto search = choose_runtime(folders, file_exists);
    if (search.chosen) return FoundRuntime{search.chosen->dll, webview2::kRuntimeTypeInstalled};
    // An empty too_old list means no folder had a parsable name and an existing DLL, which counts
    // as no runtime at all.
    if (search.too_old.empty()) return fail(no_runtime_text());
    std::string versions;
    // Every rejected version is listed, comma-separated, so that the user sees everything that was
    // found.
    for (const auto& version : search.too_old) {
        if (!versions.empty()) versions += ", ";
        versions += version.text();
    }
    return fail(too_old_text(versions));
}

// Creation through the runtime's own DLL, as the engine's loader would do it. This entry point is
// not documented by the engine's maker.
Result<void> through_runtime(
    const EngineRequest& request, const std::filesystem::path& executable_folder,
    const std::filesystem::path& default_user_data,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Once the browser-folder variable is set, the registry is never consulted, even when the
    // named folder fails its checks.
    auto runtime = [&]() -> Result<FoundRuntime> {
        if (auto folder = variable(kBrowserFolderVariable))
            return fixed_version_runtime(*folder, executable_folder);
        return installed_runtime(request.registry_roots);
    }();
    if (!runtime) return std::unexpected(runtime.error());

    std::filesystem::path user_data = default_user_data;
    // The variable, when set and nonempty, replaces the default profile folder entirely.
    if (auto folder = variable(kUserDataVariable)) user_data = *folder;

    ComPtr<webview2::ICoreWebView2EnvironmentOptions> options = request.options;
    if (auto extra = variable(kArgumentsVariable)) {
        // The caller's options object is never written to: a copy, or a fresh object carrying the
        // default target version, receives the joined arguments.
        if (options) {
            options = EnvironmentOptions::copy_of(*options.Get());
        } else {
            options = make_com<webview2::ICoreWebView2EnvironmentOptions, EnvironmentOptions>();
        }
        LPWSTR raw = nullptr;
        // The HRESULT is not checked; on failure raw stays null and the existing arguments are
        // treated as empty.
        options->get_AdditionalBrowserArguments(&raw);
        CoTaskMemString arguments(raw);
        options->put_AdditionalBrowserArguments(
            join_browser_arguments(arguments ? arguments.get() : L"", *extra).c_str());
    }

    // Kept loaded for the life of the process: the environment lives in it.
    auto module = load_by_full_path(runtime->dll);
    if (!module) return std::unexpected(module.error());
    auto create = find_export<webview2::CreateWebViewEnvironmentWithOptionsInternalFunction>(
        *module, runtime->dll, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!create) return std::unexpected(create.error());
    // The runtime type tells the entry point whether the DLL came from a fixed-version folder or
    // an installed one.
    HRESULT result = (*create)(true, runtime->type, user_data.c_str(), options.Get(), handler);
    if (FAILED(result))
        return fail("the WebView2 environment could not be created: " + hresult_text(result));
    return {};
}

}  // namespace

std::string hresult_text(HRESULT result) {
    // The system's text without its decimal error number: HRESULTs are known by their hex form.
    std::string text = fs::system_error_text(static_cast<int>(result));
    // Only the trailing " (os error N)" part is cut; text without it is kept whole.
    if (auto suffix = text.rfind(" (os error "); suffix != std::string::npos) text.resize(suffix);
    char hex[16];
    // The cast makes negative HRESULTs print as eight hex digits, for example 0x80004005. The
    // 16-byte buffer fits "0x", eight digits and the NUL.
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
    return text + " (" + hex + ")";
}

Result<void> create_webview2_environment(
    const EngineRequest& request,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Both folders are resolved before any DLL is touched, so a failure here loads nothing.
    auto folder = own_folder(request);
    if (!folder) return std::unexpected(folder.error());
    auto app_data = local_app_data();
    if (!app_data) return std::unexpected(app_data.error());
    // The profile folder is the local application data folder with app_identifier appended.
    auto user_data = user_data_folder(*app_data, request.app_identifier);

    auto loader = *folder / kLoaderDll;
    // Once the loader is found, it is the only path taken; if it fails, the runtime's own DLL is
    // not tried.
    if (file_exists(loader)) return through_loader_dll(loader, user_data, request.options, handler);
    return through_runtime(request, *folder, user_data, handler);
}

}  // namespace kestrawind::framework::win32
