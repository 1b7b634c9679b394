/*
 * Implements the framework's plugins and the shell plugin, each a handler the bridge calls on the
 * main loop with a `PluginCall` it must answer once. Most handlers parse `args_json` with a local
 * simdjson parser and answer through `call.respond`. Answers are either JSON text or an error. The
 * event plugin turns emits into scripts through the host's `EventHub`. The shell plugin opens a
 * target only when the configuration enables it and the target passes `open_target_allowed`, with
 * a named program or the desktop's default handler.
 */
#include <simdjson.h>

#include "framework/client_scripts.hpp"
#include "framework/plugin.hpp"
#include "platform/json/payload.hpp"
#include "platform/json/writer.hpp"
#include "platform/process/process.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::framework {

namespace dom = simdjson::dom;

std::string command_not_supported(std::string_view command) {
    return "Command " + std::string(command) + " is not supported by this framework";
}

namespace {

// Quotes and escapes `text` as a JSON string, so `abc` becomes `"abc"`.
std::string json_string(std::string_view text) {
    std::string out;
    platform::json::append_string(out, text);
    return out;
}

// The arguments of a plugin call as a JSON object, or the rejection text.
Result<dom::element> parse_object(dom::parser& parser, const std::string& args_json,
                                  std::string_view command) {
    // The returned element points into `parser`'s storage, which is why each caller keeps the
    // parser alive while it reads the arguments. Arrays and scalars are rejected like unparsable
    // text.
    auto parsed = parser.parse(args_json);
    if (parsed.error()) {
        return fail("invalid args for command `" + std::string(command) +
                    "`: " + simdjson::error_message(parsed.error()));
    }
    if (parsed.value().type() != dom::element_type::OBJECT) {
        return fail("invalid args for command `" + std::string(command) +
                    "`: expected a map of arguments");
    }
    return parsed.value();
}

std::optional<std::string_view> string_member(dom::element object, std::string_view key) {
    std::string_view value;
    // `get` yields an error both when the key is missing and when its value is not a string;
    // either way the member counts as absent.
    if (object[key].get(value)) return std::nullopt;
    return value;
}

void unsupported(PluginCall& call, std::string_view plugin) {
    // For command "foo" of "app": "Command plugin:app|foo is not supported by this framework".
    call.respond(Answer::failure(
        command_not_supported("plugin:" + std::string(plugin) + "|" + call.command)));
}

Plugin app_plugin() {
    return {"app", "", [](PluginCall& call, PluginHost& host) {
                const auto& config = host.context().config;
                if (call.command == "name") {
                    call.respond(Answer::success(json_string(config.product_name)));
                } else if (call.command == "version") {
                    call.respond(Answer::success(json_string(config.version)));
                } else if (call.command == "identifier") {
                    call.respond(Answer::success(json_string(config.identifier)));
                } else if (call.command == "toolkit_version") {
                    // The version is the build macro, not a configuration value.
                    call.respond(Answer::success(json_string(KESTRAWIND_VERSION)));
                } else {
                    unsupported(call, "app");
                }
            }};
}

Plugin event_plugin() {
    return {
        "event", "", [](PluginCall& call, PluginHost& host) {
            dom::parser parser;
            auto args = parse_object(parser, call.args_json, call.command);
            // `respond` returns void, so `return call.respond(...)` answers and leaves the handler
            // in one step.
            if (!args) return call.respond(Answer::failure(args.error()));
            auto event = string_member(*args, "event");
            if (!event) {
                return call.respond(Answer::failure(platform::json::invalid_args(
                    call.command, "event",
                    "command " + call.command + " missing required key event")));
            }
            // The event name is checked before any command is told apart, so every event command
            // rejects a bad name the same way.
            if (auto valid = validate_event_name(*event); !valid) {
                return call.respond(Answer::failure(valid.error()));
            }
            if (call.command == "listen") {
                std::uint64_t handler = 0;
                // Fails when `handler` is missing or not an unsigned integer.
                if ((*args)["handler"].get(handler)) {
                    return call.respond(Answer::failure(platform::json::invalid_args(
                        call.command, "handler", "command listen missing required key handler")));
                }
                auto id = host.events().listen(call.webview_id, call.window_label,
                                               std::string(*event), handler);
                if (!id) return call.respond(Answer::failure(id.error()));
                // The listener id is answered as a bare JSON number.
                return call.respond(Answer::success(std::to_string(*id)));
            }
            if (call.command == "unlisten") {
                std::uint64_t event_id = 0;
                if ((*args)["eventId"].get(event_id)) {
                    return call.respond(Answer::failure(platform::json::invalid_args(
                        call.command, "eventId", "command unlisten missing required key eventId")));
                }
                host.events().unlisten(call.webview_id, *event, event_id);
                return call.respond(Answer::success("null"));
            }
            if (call.command == "emit" || call.command == "emit_to") {
                std::string payload = "null";
                dom::element value;
                // A missing payload stays "null"; a present one is passed on in compact form.
                if (!(*args)["payload"].get(value)) payload = simdjson::minify(value);
                std::optional<std::string> target;
                if (call.command == "emit_to") {
                    dom::element t;
                    // The target may be a plain label string or an object with a `label`; anything
                    // else leaves it unset, as for `emit`.
                    if (!(*args)["target"].get(t)) {
                        std::string_view label;
                        if (!t.get(label)) {
                            target = std::string(label);
                        } else if (!t["label"].get(label)) {
                            target = std::string(label);
                        }
                    }
                }
                // Scripts are handed to the pages before the call is answered.
                for (auto& delivery : host.events().deliveries(*event, payload, target)) {
                    host.eval_in_webview(delivery.webview_id, std::move(delivery.script));
                }
                return call.respond(Answer::success("null"));
            }
            unsupported(call, "event");
        }};
}

Plugin window_plugin() {
    return {"window", "", [](PluginCall& call, PluginHost& host) {
                if (call.command != "title") return unsupported(call, "window");
                dom::parser parser;
                auto args = parse_object(parser, call.args_json, call.command);
                if (!args) return call.respond(Answer::failure(args.error()));
                std::string label = call.window_label;
                // With no `label` argument, the title asked for is that of the calling window.
                if (auto given = string_member(*args, "label")) label = std::string(*given);
                auto title = host.window_title(label);
                if (!title) return call.respond(Answer::failure("window not found"));
                call.respond(Answer::success(json_string(*title)));
            }};
}

Plugin unsupported_plugin(std::string name) {
    // The name is captured by value because the handler outlives the call that made it.
    return {name, "", [name](PluginCall& call, PluginHost&) { unsupported(call, name); }};
}

// Used only in the shell plugin's rejection text; `open_target_allowed` does the matching.
constexpr std::string_view kOpenPattern = "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";

// The open pattern above: a known prefix, a word character, then at least one more character
// that is not a line feed. Word characters are Unicode letters, digits and "_".
bool open_target_allowed(std::string_view target) {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (!target.starts_with(prefix)) continue;
        auto rest = platform::text::code_points(target.substr(prefix.size()));
        if (rest.size() < 2) return false;
        bool word = rest[0] == U'_' || platform::text::is_alphanumeric(rest[0]);
        return word && rest[1] != U'\n';
    }
    return false;
}

// A program a page may name to open a target with, and the command it starts: the program, its
// option (if any), then the target.
struct OpenProgram {
    std::string_view name;
    std::string_view program;
    std::string_view option;
};

constexpr OpenProgram kOpenPrograms[] = {
    {"xdg-open", "xdg-open", ""},
    {"gio", "gio", "open"},
    {"firefox", "firefox", ""},
    {"chromium", "chromium", ""},
    {"google chrome", "google-chrome", ""},
};

// Starts the program named `with` on `target`, on its own: nothing waits for it.
Result<void> open_with(std::string_view with, std::string target) {
    for (const auto& known : kOpenPrograms) {
        if (known.name != with) continue;
        platform::process::Command command{std::string(known.program), {}, std::nullopt};
        if (!known.option.empty()) command.arguments.emplace_back(known.option);
        command.arguments.push_back(std::move(target));
        // Started detached: the call is answered as soon as the program starts, not when it ends.
        auto started = platform::process::spawn_detached(command);
        if (!started)
            return fail("could not start " + command.program + ": " + started.error().text());
        return {};
    }
    return fail("unknown program " + std::string(with));
}

// The shell's configuration enables opening with {"open": true}.
bool open_configured(std::string_view config_json) {
    dom::parser parser;
    auto parsed = parser.parse(config_json.data(), config_json.size());
    bool open = false;
    // True only for valid JSON whose `open` is the boolean true; {"open": "yes"} or no `open`
    // gives false.
    return !parsed.error() && !parsed.value()["open"].get(open) && open;
}

}  // namespace

// Order: app, event, the six answered as unsupported, then window.
std::vector<Plugin> core_plugins() {
    std::vector<Plugin> plugins;
    plugins.push_back(app_plugin());
    plugins.push_back(event_plugin());
    for (const char* name : {"image", "menu", "path", "resources", "tray", "webview"}) {
        plugins.push_back(unsupported_plugin(name));
    }
    plugins.push_back(window_plugin());
    return plugins;
}

bool shell_open_permitted(const ApplicationContext& context, std::string_view target) {
    const auto& plugins = context.config.plugins;
    // Without a "shell" entry in the configured plugins, opening is never permitted.
    auto config = plugins.find("shell");
    return config != plugins.end() && open_configured(config->second) &&
           open_target_allowed(target);
}

Plugin shell_plugin() {
    return {"shell", std::string(shell_link_script()), [](PluginCall& call, PluginHost& host) {
                if (call.command != "open") return unsupported(call, "shell");
                auto payload = platform::json::Payload::from_json(call.args_json);
                auto path = payload.text("open", "path");
                if (!path) return call.respond(Answer::failure(path.error()));
                // The same check `open_link` uses, so engine-reported links and page calls obey
                // one rule.
                if (!shell_open_permitted(host.context(), *path)) {
                    return call.respond(Answer::failure(
                        "Scoped command argument at position 0 was found, but failed regex "
                        "validation " +
                        std::string(kOpenPattern)));
                }
                auto answer = [](const Result<void>& opened) {
                    return opened ? Answer::success("null") : Answer::failure(opened.error());
                };
                dom::parser with_parser;
                // A second parse only to find an optional `with`; arguments that are not an
                // object, or have no string `with`, fall through to the default handler.
                if (auto args = parse_object(with_parser, call.args_json, call.command)) {
                    if (auto with = string_member(*args, "with")) {
                        return call.respond(answer(open_with(*with, std::move(*path))));
                    }
                }
                // The responder moves into the callback, so the call is answered when the desktop
                // reports the outcome.
                host.open_default(std::move(*path),
                                  [respond = std::move(call.respond), answer](
                                      Result<void> opened) mutable { respond(answer(opened)); });
            }};
}

}  // namespace kestrawind::framework
