// The page client's transport in WebView2. The engine has no script world of its own for us: this
// script runs in the page's world, so the key it holds is not secret from the page, and the native
// side judges every message by the address the engine reports for the top-level document that
// sent it. Frames are never heard: the script stops in a frame, and no frame handler exists.

#include <string>

#include "framework/client_scripts.hpp"
#include "framework/win32/client_webview2.hpp"

namespace kestrawind::framework::win32 {

namespace {

constexpr std::string_view kTransport = R"JS(
  if (window !== window.top) return;
  var webview = window.chrome && chrome.webview;
  if (!webview) return;
  var KEY = "__KESTRAWIND_INVOKE_KEY__";
  var doc = document;
  // Requests come from this, the top-level document, only.
  doc.addEventListener(WIRE.request, function (event) {
    var request = event.detail;
    if (event.target !== doc || typeof request !== "string") return;
    var cut = request.indexOf(":");
    if (cut < 0) return;
    webview.postMessage(request.slice(0, cut) + ":" + KEY + request.slice(cut + 1));
  });
  webview.addEventListener("message", function (event) {
    var reply = event.data;
    if (typeof reply !== "string" || reply.indexOf(":") < 0) return;
    doc.dispatchEvent(new CustomEvent(WIRE.reply, { detail: reply }));
  });
)JS";

}  // namespace

std::string webview2_transport_script(std::string_view key) {
    return with_invoke_key(with_wire(kTransport), key);
}

}  // namespace kestrawind::framework::win32
