#pragma once

// The page client's transport in WebView2. Free of Windows headers, so that the script can be
// run in a JavaScript engine on any system.

#include <string>
#include <string_view>

namespace kestrawind::framework::win32 {

// The transport that the backend adds to every top-level document after the host's page
// scripts: it posts each request of the page client as "ID:" + `key` + MESSAGE with
// `chrome.webview.postMessage`, and hands each string web message "ID:REPLY" back to the page
// client. The native side splits the ID off at the first ':', passes the rest with the sender's
// address the engine reports to `Host::receive`, and posts "ID:" + reply back as a string.
std::string webview2_transport_script(std::string_view key);

}  // namespace kestrawind::framework::win32
