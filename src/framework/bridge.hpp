#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/access.hpp"
#include "framework/invocation.hpp"
#include "framework/plugin.hpp"
#include "platform/json/payload.hpp"

namespace kestrawind::framework {

// The system's handler of every command not addressed to a plugin: true when it took the call
// (moved it out, and will answer it), false for a name it does not know. A declined call is left
// whole, and the bridge answers it through its own responder.
using InvokeHandler = std::function<bool(Invocation&)>;

// Whether the system's handler serves a command name: asked before a call's arguments arrive.
using CommandFilter = std::function<bool(std::string_view)>;

// One message as the page's client sent it, with what the backend knows about its page.
struct IncomingCall {
    std::string command;
    std::string key;
    platform::json::Payload payload =
        platform::json::Payload::from_json("{}");  // the arguments, or raw bytes
    std::string page_url;                          // taken from the web view, never from the page
    std::string window_label;
    std::string webview_label;
    std::uint64_t webview_id = 0;
    Responder respond;
};

// Judges and routes calls. The GTK part only moves bytes in and answers out.
// The one-line notice on standard error for a message dropped because it did not carry the
// invocation key; `what` names the message ("a call of `cmd`", "a piece of a call").
void report_dropped(std::string_view what);

// The bridge's verdict on a call, before its arguments are looked at.
struct Judgement {
    Decision decision;
    std::optional<Answer> answer;  // the call's answer at once: refused, or no such command
};

class Bridge {
  public:
    // Without `known`, every name the access rules pass counts as a command until the handler
    // declines it.
    Bridge(AccessGate gate, std::vector<Plugin> plugins, InvokeHandler handler,
           CommandFilter known = {});

    // Main loop: the key, the access rules, and whether the command exists.
    Judgement judge(std::string_view command, std::string_view key, std::string_view page_url,
                    std::string_view window_label, std::string_view webview_label) const;

    // Main loop: hands a call that `judge` let through to its plugin or to the system's handler.
    void route(IncomingCall call, Decision decision, PluginHost& host,
               std::shared_ptr<AppHandle> app);

    // Main loop: `judge`, then `route` or the answer. Returns false when the call was dropped
    // for a wrong key: then nothing answers it and a one-line notice has gone to standard error.
    bool handle(IncomingCall call, PluginHost& host, std::shared_ptr<AppHandle> app);

    const AccessGate& gate() const { return gate_; }
    const std::vector<Plugin>& plugins() const { return plugins_; }

  private:
    const Plugin* plugin_named(std::string_view name) const;

    AccessGate gate_;
    std::vector<Plugin> plugins_;
    InvokeHandler handler_;
    CommandFilter known_;
};

}  // namespace kestrawind::framework
