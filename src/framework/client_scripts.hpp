#pragma once

#include <string>
#include <string_view>

namespace kestrawind::framework {

// Stands in a transport script for the invocation key; the backend puts the key in its place when
// it hands the script to a web view.
inline constexpr std::string_view kInvokeKeyPlaceholder = "__KESTRAWIND_INVOKE_KEY__";

// The page client, the same on every engine: `window.__KESTRAWIND__` in the page's own world
// (core.invoke, event.listen/once/emit/emitTo, small app and window helpers) and the page's side of
// the transfer protocol. Hands every message to the backend's transport as a `wire::kRequestEvent`
// event on the top-level document, "ID:MESSAGE", and takes the reply as a `wire::kReplyEvent`
// event, "ID:REPLY". Holds no key.
std::string_view global_client_api_script();

// Adds `shell.open(path, openWith)` to the global object when it exists.
std::string_view shell_client_api_script();

// Hands clicks on http(s), mailto and tel links with target "_blank" to `plugin:shell|open`.
std::string_view shell_link_script();

// `body` wrapped as `(function () { "use strict"; var WIRE = {...}; BODY })();`, so that the
// message kinds and statuses have one definition, the native side's.
std::string with_wire(std::string_view body);

// `script` with the key placeholder replaced by `key`.
std::string with_invoke_key(std::string_view script, std::string_view key);

}  // namespace kestrawind::framework
