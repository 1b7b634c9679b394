/*
 * Implements the host's environment options as a COM object whose string properties are each
 * either unset or a stored wide string. Getters hand out CoTaskMem copies, or null when a property
 * is unset, and putters replace a value or clear it on null. copy_of builds a new object and reads
 * the other object's four properties through the interface, so it works with any implementation. A
 * property whose read fails keeps the new object's default, which for the target browser version
 * is the header's constant.
 */
#include "framework/win32/webview2_options.hpp"

namespace kestrawind::framework::win32 {
namespace {

HRESULT get_text(const std::optional<std::wstring>& property, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    // An unset property is reported as success with a null string, not as an error.
    if (!property) return S_OK;
    *value = co_task_mem_copy(*property);
    // A null copy can only mean the allocation failed.
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT put_text(std::optional<std::wstring>& property, LPCWSTR value) {
    // Putting null clears the value, even the target version, which then reads back as null
    // instead of its default.
    if (value == nullptr) {
        property.reset();
    } else {
        property = value;
    }
    return S_OK;
}

// Copies one string property through `get` and `put`; a failed read leaves the default.
template <class Get, class Put>
void copy_text(webview2::ICoreWebView2EnvironmentOptions& from, Get get,
               webview2::ICoreWebView2EnvironmentOptions& to, Put put) {
    LPWSTR raw = nullptr;
    // On a failed read, put is never called, so the copy keeps whatever its constructor set.
    if (FAILED((from.*get)(&raw))) return;
    // The wrapper frees the caller-allocated string after put has copied it into the property.
    CoTaskMemString text(raw);
    (to.*put)(text.get());
}

}  // namespace

ComPtr<webview2::ICoreWebView2EnvironmentOptions> EnvironmentOptions::copy_of(
    webview2::ICoreWebView2EnvironmentOptions& other) {
    using Options = webview2::ICoreWebView2EnvironmentOptions;
    auto copy = make_com<Options, EnvironmentOptions>();
    copy_text(other, &Options::get_AdditionalBrowserArguments, *copy.Get(),
              &Options::put_AdditionalBrowserArguments);
    copy_text(other, &Options::get_Language, *copy.Get(), &Options::put_Language);
    copy_text(other, &Options::get_TargetCompatibleBrowserVersion, *copy.Get(),
              &Options::put_TargetCompatibleBrowserVersion);
    BOOL allow = FALSE;
    // The sign-on flag is copied only when it can be read; otherwise the copy keeps FALSE.
    if (SUCCEEDED(other.get_AllowSingleSignOnUsingOSPrimaryAccount(&allow)))
        copy->put_AllowSingleSignOnUsingOSPrimaryAccount(allow);
    return copy;
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
    return get_text(additional_browser_arguments_, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
    return put_text(additional_browser_arguments_, value);
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) {
    return get_text(language_, value);
}
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
    return put_text(language_, value);
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    return get_text(target_compatible_browser_version_, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
    return put_text(target_compatible_browser_version_, value);
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    if (allow == nullptr) return E_POINTER;
    *allow = allow_single_sign_on_;
    return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
    allow_single_sign_on_ = allow;
    return S_OK;
}

}  // namespace kestrawind::framework::win32
