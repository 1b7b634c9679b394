// The framework's own protocol: every request under its origin is answered "404 Not Found" with
// the configured content security policy.

#include <shlwapi.h>

#include <string>

#include "framework/win32/backend.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::framework::win32 {

namespace {

// The host's form of the protocol's addresses.
std::string protocol_prefix() {
    return std::string(kProtocolScheme) + "://";
}

// Where the address's path (or query, or fragment) begins after `authority_start`.
std::size_t path_start(std::string_view address, std::size_t authority_start) {
    auto at = address.find_first_of("/?#", authority_start);
    return at == std::string_view::npos ? address.size() : at;
}

std::string with_path(std::string origin, std::string_view rest) {
    if (rest.empty() || rest.front() != '/') origin += '/';
    origin += rest;
    return origin;
}

}  // namespace

std::string engine_address(const std::string& address) {
    std::string prefix = protocol_prefix();
    if (!address.starts_with(prefix)) return address;
    std::string_view view(address);
    return with_path(platform::text::to_utf8(kProtocolOrigin),
                     view.substr(path_start(view, prefix.size())));
}

std::string host_address(std::string_view address) {
    std::string origin = platform::text::to_utf8(kProtocolOrigin);
    if (!address.starts_with(origin)) return std::string(address);
    // Only the origin itself: not a longer host name, a port, or a user name before another host.
    std::string_view rest = address.substr(origin.size());
    if (!rest.empty() && rest.find_first_of("/?#") != 0) return std::string(address);
    return with_path(protocol_prefix() + "localhost", rest);
}

void Backend::on_resource(webview2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    static constexpr char kBody[] = "Not Found";
    ComPtr<IStream> body;
    body.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(kBody), sizeof kBody - 1));
    std::wstring headers = L"Content-Type: text/plain";
    if (!csp_.empty()) headers += L"\r\nContent-Security-Policy: " + platform::text::to_wide(csp_);
    ComPtr<webview2::ICoreWebView2WebResourceResponse> response;
    if (!environment_ || FAILED(environment_->CreateWebResourceResponse(
                             body.Get(), 404, L"Not Found", headers.c_str(), &response))) {
        return;
    }
    args->put_Response(response.Get());
}

}  // namespace kestrawind::framework::win32
