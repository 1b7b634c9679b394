#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/app_handle.hpp"
#include "framework/context.hpp"
#include "framework/events.hpp"
#include "framework/invocation.hpp"

namespace kestrawind::framework {

// What plugins may ask of the window backend. Every call is made on the main loop.
class PluginHost {
  public:
    virtual ~PluginHost() = default;

    virtual AppHandle& app() = 0;
    virtual const ApplicationContext& context() const = 0;
    virtual EventHub& events() = 0;
    // Hands `script` to the page of one web view; nobody waits for its result.
    virtual void eval_in_webview(std::uint64_t webview_id, std::string script) = 0;
    // The title of the window labelled `label`, when there is one.
    virtual std::optional<std::string> window_title(std::string_view label) = 0;
    // Opens `target` with the desktop's default handler for it; `done` gets the outcome, now or
    // later (on the main loop).
    virtual void open_default(std::string target,
                              std::move_only_function<void(Result<void>)> done) = 0;
};

// One call that the access rules let through to a plugin.
struct PluginCall {
    std::string command;  // the part after "|"
    std::string args_json;
    std::string window_label;
    std::uint64_t webview_id = 0;
    std::vector<const ResolvedCommand*> entries;
    Responder respond;
};

struct Plugin {
    std::string name;
    // Run in every page after the client API scripts; may be empty.
    std::string page_script;
    // Called on the main loop; must answer the call exactly once, now or later.
    std::function<void(PluginCall&, PluginHost&)> handle;
};

// The framework's own plugins: app, event, image, menu, path, resources, tray, webview, window.
std::vector<Plugin> core_plugins();

// The plugin that opens links in the desktop's handlers. Its entry "shell" of the configuration
// ({"open": true}) enables opening http(s), mailto and tel targets: with the desktop's default
// handler, or with a program the page names ("with": "xdg-open", "gio", "firefox", "chromium" or
// "google chrome"), started on its own through the process layer. Its page script hands clicks
// on such links with target "_blank" to its open command.
Plugin shell_plugin();

// Whether the shell plugin's open would hand `target` to the desktop's default handler: opening
// is enabled in the configuration and the target passes the open pattern. For a backend that
// gets addresses to open from the engine rather than from a call.
bool shell_open_permitted(const ApplicationContext& context, std::string_view target);

// "Command NAME is not supported by this framework": the answer of a granted command the
// framework does not carry out.
std::string command_not_supported(std::string_view command);

}  // namespace kestrawind::framework
