/*
 * Judges each page call and hands it on: `handle` asks `judge`, which takes the access gate's
 * verdict and adds an immediate failure for refused commands, unknown plugins or names the
 * system's handler does not serve. A dropped call gets only a notice and no answer, and an
 * answered call stops there. Every other call goes through `route`, either to a plugin as a
 * `PluginCall` or to the handler as an `Invocation`.
 */
#include "framework/bridge.hpp"

#include <cstdio>

namespace kestrawind::framework {

namespace {

// The command as one printable line: it comes from the page.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 200)) {
        // Only the first 200 bytes are kept, and control characters and DEL become '?', so
        // "ab\ncd" prints as "ab?cd". The unsigned cast stops bytes from 0x80 up from reading as
        // negative and so being taken for control characters.
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    }
    return out;
}

}  // namespace

void report_dropped(std::string_view what) {
    std::fprintf(stderr, "kestrawind: dropped %.*s that did not carry the invocation key\n",
                 static_cast<int>(what.size()), what.data());
}

Bridge::Bridge(AccessGate gate, std::vector<Plugin> plugins, InvokeHandler handler,
               CommandFilter known)
    : gate_(std::move(gate)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      known_(std::move(known)) {}

// A linear search where the first plugin with the name wins, so a later plugin of the same name is
// never reached; null when none matches.
const Plugin* Bridge::plugin_named(std::string_view name) const {
    for (const Plugin& plugin : plugins_) {
        if (plugin.name == name) return &plugin;
    }
    return nullptr;
}

Judgement Bridge::judge(std::string_view command, std::string_view key, std::string_view page_url,
                        std::string_view window_label, std::string_view webview_label) const {
    Judgement judgement{gate_.decide(command, key, page_url, window_label, webview_label), {}};
    switch (judgement.decision.verdict) {
        case Decision::drop:
            break;
        case Decision::refuse:
            judgement.answer = Answer::failure(command_not_allowed(command));
            break;
        case Decision::to_plugin:
            if (!plugin_named(judgement.decision.plugin)) {
                judgement.answer =
                    Answer::failure("plugin " + judgement.decision.plugin + " not found");
            }
            break;
        case Decision::to_app:
            // With no filter every name passes here, and only the handler's refusal in `route`
            // reports the command missing.
            if (!handler_ || (known_ && !known_(command))) {
                judgement.answer = Answer::failure(command_not_found(command));
            }
            break;
    }
    return judgement;
}

void Bridge::route(IncomingCall call, Decision decision, PluginHost& host,
                   std::shared_ptr<AppHandle> app) {
    // Every verdict but `to_plugin` goes to the handler, drop and refuse included, so callers pass
    // only a decision `judge` let through. The plugin is looked up again because `route` is public
    // and does not rely on `judge` having checked it.
    if (decision.verdict == Decision::to_plugin) {
        const Plugin* plugin = plugin_named(decision.plugin);
        if (!plugin) {
            return call.respond(Answer::failure("plugin " + decision.plugin + " not found"));
        }
        PluginCall plugin_call{std::move(decision.plugin_command), call.payload.take_json_text(),
                               std::move(call.window_label),       call.webview_id,
                               std::move(decision.entries),        std::move(call.respond)};
        return plugin->handle(plugin_call, host);
    }
    Invocation invocation{std::move(call.command), std::move(call.payload), std::move(app),
                          std::move(call.window_label), std::move(call.respond)};
    // False means the handler left the invocation whole, its responder included, and that
    // responder gives the not-found answer here.
    if (!handler_ || !handler_(invocation)) {
        invocation.respond(Answer::failure(command_not_found(invocation.command)));
    }
}

bool Bridge::handle(IncomingCall call, PluginHost& host, std::shared_ptr<AppHandle> app) {
    Judgement judgement =
        judge(call.command, call.key, call.page_url, call.window_label, call.webview_label);
    if (judgement.decision.verdict == Decision::drop) {
        report_dropped("a call of `" + printable(call.command) + "`");
        return false;
    }
    if (judgement.answer) {
        call.respond(std::move(*judgement.answer));
        return true;
    }
    route(std::move(call), std::move(judgement.decision), host, std::move(app));
    return true;
}

}  // namespace kestrawind::framework
