// The page client's transport in WebView2. There are no separate script worlds: this runs in the
// page's own world, so the key it holds is no secret from the page. What makes a call local is the
// sender's address that the engine reports with each message, never anything the message says;
// frames are not heard at all.

#include "framework/win32/client_webview2.hpp"

#include "framework/client_scripts.hpp"

namespace kestrawind::framework::win32 {

namespace {

// The primitives are taken before the page's scripts run, so that a page that replaces built-ins
// later still gets working calls.
constexpr std::string_view kTransport = R"JS(
  if (window !== window.top) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var KEY = "__KESTRAWIND_INVOKE_KEY__";
  var doc = document;
  var send = webview.postMessage.bind(webview);
  var dispatch = doc.dispatchEvent.bind(doc), Custom = CustomEvent;
  var callOf = Function.prototype.bind.bind(Function.prototype.call);
  var indexOf = callOf(String.prototype.indexOf), slice = callOf(String.prototype.slice);
  // Requests come from this, the top-level document, only: a frame's document is another one.
  doc.addEventListener(WIRE.request, function (event) {
    var request = event.detail;
    if (event.target !== doc || typeof request !== "string") return;
    var cut = indexOf(request, ":");
    if (cut < 0) return;
    send(slice(request, 0, cut) + ":" + KEY + slice(request, cut + 1));
  });
  webview.addEventListener("message", function (event) {
    var reply = event.data;
    if (typeof reply !== "string" || indexOf(reply, ":") < 0) return;
    dispatch(new Custom(WIRE.reply, { detail: reply }));
  });
)JS";

}  // namespace

std::string webview2_transport_script(std::string_view key) {
    return with_invoke_key(with_wire(kTransport), key);
}

}  // namespace kestrawind::framework::win32
