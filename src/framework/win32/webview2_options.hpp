#pragma once

// The host's environment options object, which the engine reads when it creates an environment.

#include <optional>
#include <string>

#include "framework/win32/com.hpp"
#include "framework/win32/webview2.hpp"

namespace kestrawind::framework::win32 {

// The runtime generation our declarations and loader require; what the options ask for unless
// the host says otherwise.
inline constexpr wchar_t kTargetCompatibleBrowserVersion[] = L"99.0.1150.38";

class EnvironmentOptions final : public ComObject<webview2::ICoreWebView2EnvironmentOptions> {
  public:
    EnvironmentOptions() = default;

    // A copy of what `other` answers (another implementation's object included).
    static ComPtr<webview2::ICoreWebView2EnvironmentOptions> copy_of(
        webview2::ICoreWebView2EnvironmentOptions& other);

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

  private:
    std::optional<std::wstring> additional_browser_arguments_;
    std::optional<std::wstring> language_;
    std::optional<std::wstring> target_compatible_browser_version_{kTargetCompatibleBrowserVersion};
    BOOL allow_single_sign_on_ = FALSE;
};

}  // namespace kestrawind::framework::win32
