#pragma once

// The page client's transport in WebView2. Portable text (no Windows header), so that a test on
// any system can take the script and run it against a stand-in of the engine's page objects.

#include <string>
#include <string_view>

namespace kestrawind::framework::win32 {

// The transport, with `key` in place. In the top-level document only, and only where the engine's
// `chrome.webview` exists, it takes the page client's requests (a `kestrawind-request` event on
// the document, detail "ID:MESSAGE"), posts "ID:" + key + MESSAGE with chrome.webview.postMessage,
// and hands each string "ID:REPLY" the native side posts back to the page client as a
// `kestrawind-reply` event with that string as its detail.
std::string webview2_transport_script(std::string_view key);

}  // namespace kestrawind::framework::win32
