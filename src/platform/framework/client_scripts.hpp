#pragma once

#include <string>
#include <string_view>

namespace kestrawind::platform::framework {

// The name of the script-message handler every page's client posts its calls to.
inline constexpr std::string_view kIpcHandlerName = "kestrawind_ipc";

// Stands in the global client API for the invocation key; the backend puts the key in its place
// when it hands the script to a web view, so the key lives only in the script's closure.
inline constexpr std::string_view kInvokeKeyPlaceholder = "__KESTRAWIND_INVOKE_KEY__";

// `window.__KESTRAWIND__`: core.invoke, event.listen/once/emit/emitTo, small app and window
// helpers. Expects the key placeholder to be replaced.
std::string_view global_client_api_script();

// Adds `shell.open(path, openWith)` to the global object when it exists.
std::string_view shell_client_api_script();

// Hands clicks on http(s), mailto and tel links with target "_blank" to `plugin:shell|open`.
std::string_view shell_link_script();

// `script` with the key placeholder replaced by `key`.
std::string with_invoke_key(std::string_view script, std::string_view key);

}  // namespace kestrawind::platform::framework
