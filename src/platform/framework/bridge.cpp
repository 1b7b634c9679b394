/*
 * Routes each call that comes from a page. The access gate decides the call, and the bridge then
 * does one of four things: it drops the call, refuses it with a failure answer, hands it to the
 * plugin the gate named, or builds an invocation for the application's handler. When a call is not
 * dropped, it is either answered through its responder here or the responder is passed on to
 * whoever takes the call.
 */
#include "platform/framework/bridge.hpp"

#include <cstdio>

namespace kestrawind::platform::framework {

namespace {

// The command as one printable line: it comes from the page.
std::string printable(std::string_view text) {
    // Keeps at most the first 200 bytes and turns control characters and DEL into '?', so "a\nb"
    // prints as "a?b" on one line.
    std::string out;
    for (char c : text.substr(0, 200)) {
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    }
    return out;
}

}  // namespace

void report_dropped(std::string_view what) {
    // Uses %.*s with an explicit length, because a string_view need not end in a null.
    std::fprintf(stderr, "kestrawind: dropped %.*s that did not carry the invocation key\n",
                 static_cast<int>(what.size()), what.data());
}

Bridge::Bridge(AccessGate gate, std::vector<Plugin> plugins, InvokeHandler handler)
    : gate_(std::move(gate)), plugins_(std::move(plugins)), handler_(std::move(handler)) {}

// Returns false only when the call is dropped, that is, when nothing here will answer it.
bool Bridge::handle(IncomingCall call, PluginHost& host, std::shared_ptr<AppHandle> app) {
    Decision decision =
        gate_.decide(call.command, call.key, call.page_url, call.window_label, call.webview_label);
    switch (decision.verdict) {
        case Decision::drop:
            report_dropped("a call of `" + printable(call.command) + "`");
            return false;
        case Decision::refuse:
            call.respond(Answer::failure(command_not_allowed(call.command)));
            return true;
        case Decision::to_plugin: {
            // The first plugin whose name matches takes the call, and the call's fields are moved
            // into its PluginCall.
            for (Plugin& plugin : plugins_) {
                if (plugin.name != decision.plugin) continue;
                PluginCall plugin_call{
                    std::move(decision.plugin_command), std::move(call.args_json),
                    std::move(call.window_label),       call.webview_id,
                    std::move(decision.entries),        std::move(call.respond)};
                plugin.handle(plugin_call, host);
                return true;
            }
            call.respond(Answer::failure("plugin " + decision.plugin + " not found"));
            return true;
        }
        case Decision::to_app: {
            json::Payload payload = call.raw
                                        ? json::Payload::from_raw_bytes(std::move(*call.raw))
                                        : json::Payload::from_json(std::move(call.args_json),
                                                                   std::move(call.byte_members));
            // Copied before the command is moved into the invocation, because the not-found answer
            // still needs it.
            std::string command = call.command;
            // If the handler declines, the invocation (and so its responder) comes back
            // untouched only by name: answer through a responder kept here.
            auto responder = std::make_shared<Responder>(std::move(call.respond));
            Invocation invocation{std::move(call.command), std::move(payload), std::move(app),
                                  std::move(call.window_label),
                                  [responder](Answer answer) { (*responder)(std::move(answer)); }};
            // A missing handler counts the same as one that declines.
            if (!handler_ || !handler_(std::move(invocation))) {
                (*responder)(Answer::failure(command_not_found(command)));
            }
            return true;
        }
    }
    // Reached only for a verdict outside the four handled above.
    return true;
}

}  // namespace kestrawind::platform::framework
