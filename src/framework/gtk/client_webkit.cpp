// The page client's transport in WebKit: the isolated client, which runs in a script world of its
// own in the top frame only. The page's scripts share its document but none of its objects: they
// cannot read the key, change what this script calls, or post to the handler, which exists in
// this world alone.

#include <string>

#include "framework/client_scripts.hpp"
#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {

namespace {

constexpr std::string_view kIsolatedClient = R"JS(
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.kestrawind_ipc;
  if (!channel) return;
  var KEY = "__KESTRAWIND_INVOKE_KEY__";
  var doc = document;
  function reply(id, text) {
    doc.dispatchEvent(new CustomEvent(WIRE.reply, { detail: id + ":" + text }));
  }
  // Requests come from this, the top-level document, only: a frame's document is another one.
  doc.addEventListener(WIRE.request, function (event) {
    var request = event.detail;
    if (event.target !== doc || typeof request !== "string") return;
    var cut = request.indexOf(":");
    if (cut < 0) return;
    var id = request.slice(0, cut);
    channel.postMessage(KEY + request.slice(cut + 1)).then(function (answer) {
      // A dropped message resolves with undefined: its call keeps waiting.
      if (typeof answer === "string") reply(id, answer);
    }, function (error) {
      reply(id, WIRE.error + String(error && error.message ? error.message : error));
    });
  });
)JS";

}  // namespace

std::string isolated_client_script(std::string_view key) {
    return with_invoke_key(with_wire(kIsolatedClient), key);
}

}  // namespace kestrawind::framework::gtk
