#pragma once

#include <string>
#include <string_view>

namespace kestrawind::platform::framework {

// The script-message handler that carries the pages' calls, and the script world of the web view
// it is registered in. Only the isolated client runs in that world, in the top frame: no script
// of a page, in any frame, can reach the handler or the invocation key.
inline constexpr std::string_view kIpcHandlerName = "kestrawind_ipc";
inline constexpr std::string_view kIsolatedWorld = "kestrawind";

// Stands in the isolated client for the invocation key; the backend puts the key in its place
// when it hands the script to a web view.
inline constexpr std::string_view kInvokeKeyPlaceholder = "__KESTRAWIND_INVOKE_KEY__";

// The isolated client: takes the messages of the page's client from its own top-level document,
// puts the key in front, posts them and hands the replies back the same way. Expects the key
// placeholder to be replaced.
std::string_view isolated_client_script();

// `window.__KESTRAWIND__` in the page's own world: core.invoke, event.listen/once/emit/emitTo,
// small app and window helpers. Hands every message to the isolated client through the DOM and
// holds no key.
std::string_view global_client_api_script();

// Adds `shell.open(path, openWith)` to the global object when it exists.
std::string_view shell_client_api_script();

// Hands clicks on http(s), mailto and tel links with target "_blank" to `plugin:shell|open`.
std::string_view shell_link_script();

// `script` with the key placeholder replaced by `key`.
std::string with_invoke_key(std::string_view script, std::string_view key);

}  // namespace kestrawind::platform::framework
