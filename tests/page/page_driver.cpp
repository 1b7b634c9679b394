// The page driver: the real host, with the real command table, over a native side that has no
// window and no engine. Each page message comes in on standard input and each reply goes out on
// standard output as the WebView2 backend moves them, so that the page client and its WebView2
// transport can be run against the real intake in a JavaScript engine.
//
// Out, one JSON object a line:
//   {"key": KEY, "address": MAIN PAGE, "scripts": [PAGE SCRIPTS], "transport": SCRIPT}  first
//   {"data": "ID:REPLY"}                                                the reply to a message
//   {"eval": SCRIPT}                                         a script the host has the page run
// In, one JSON value a line: {"source": ADDRESS, "data": "ID:KEY..."}, the message posted with
// the address the engine reports for its sender; a bare string is sent by the main page.
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "config/app_context.hpp"
#include "framework/access.hpp"
#include "framework/host.hpp"
#include "framework/plugin.hpp"
#include "framework/win32/client_webview2.hpp"
#include "platform/json/writer.hpp"
#include "shell/command_table.hpp"
#include "support/task_loop.hpp"

namespace framework = kestrawind::framework;
namespace json = kestrawind::platform::json;
using kestrawind::Result;

namespace {

std::mutex output_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::cout << line << '\n';
    std::cout.flush();
}

// One member holding a string: {"NAME": TEXT}.
std::string object_with(std::string_view name, std::string_view text) {
    std::string line = "{";
    json::append_string(line, name);
    line += ':';
    json::append_string(line, text);
    return line + "}";
}

// A main loop without a toolkit: tasks run in the order they are posted, on the thread that runs
// the loop. Scripts the host has a page evaluate go to standard output.
class LoopNative : public framework::NativeSide {
  public:
    void post(std::move_only_function<void()> task) override { loop_.post(std::move(task)); }
    void run_loop() override { loop_.run(); }
    void quit() override { loop_.quit(); }

    Result<void> open_window(framework::WebviewId id, const framework::WindowConfig& config,
                             const std::string& address) override {
        if (config.label == "main") {
            main_id = id;
            main_address = address;
        }
        return {};
    }
    void set_title(framework::WebviewId, const std::string&) override {}
    void show(framework::WebviewId) override {}
    void focus(framework::WebviewId) override {}
    void eval(framework::WebviewId, const std::string& script) override {
        print_line(object_with("eval", script));
    }
    void open_default(std::string, std::move_only_function<void(Result<void>)> done) override {
        done(kestrawind::fail("the page driver has no desktop"));
    }
    Result<void> add_tray(framework::TrayModel) override { return {}; }

    framework::WebviewId main_id = 0;
    std::string main_address;

  private:
    kestrawind::testing::TaskLoop loop_;
};

struct Message {
    std::optional<std::string> source;  // the main page's when not given
    std::string data;
};

std::optional<Message> read_line(simdjson::dom::parser& parser, const std::string& line) {
    simdjson::dom::element root;
    if (parser.parse(line).get(root)) return std::nullopt;
    std::string_view text;
    if (!root.get_string().get(text)) return Message{std::nullopt, std::string(text)};
    simdjson::dom::object object;
    if (root.get_object().get(object) || object["data"].get_string().get(text)) {
        return std::nullopt;
    }
    Message message{std::nullopt, std::string(text)};
    if (std::string_view source; !object["source"].get_string().get(source)) {
        message.source = std::string(source);
    }
    return message;
}

// What the WebView2 backend does with a posted message: the ID is split off at the first ':',
// the rest goes to the host with the sender's address, and the reply goes back "ID:REPLY".
void deliver(framework::Host& host, const LoopNative& native, Message message) {
    auto cut = message.data.find(':');
    if (cut == std::string::npos) {
        std::fprintf(stderr, "page driver: a message without an ID was dropped\n");
        return;
    }
    std::string id = message.data.substr(0, cut);
    const std::string& source = message.source ? *message.source : native.main_address;
    host.receive(native.main_id, source, std::string_view(message.data).substr(cut + 1),
                 [id](std::string reply) { print_line(object_with("data", id + ":" + reply)); });
}

}  // namespace

int main() {
    auto context = kestrawind::config::build_app_context();
    context.config.development = true;
    framework::Host::Parts parts;
    parts.plugins.push_back(framework::shell_plugin());
    parts.handler = kestrawind::shell::dispatch_command;
    parts.known = kestrawind::shell::is_command;
    parts.invoke_key = framework::make_invoke_key();

    auto native_owned = std::make_unique<LoopNative>();
    LoopNative& native = *native_owned;
    std::shared_ptr<framework::Host> host;
    // Lines are read once the configured windows are open, as a page can speak only then.
    parts.setup = [&native, &host](std::shared_ptr<framework::AppHandle>) {
        std::string line = "{\"key\":";
        json::append_string(line, host->invoke_key());
        line += ",\"address\":";
        json::append_string(line, native.main_address);
        line += ",\"scripts\":[";
        bool first = true;
        for (const auto& script : host->page_scripts()) {
            if (!first) line += ',';
            first = false;
            json::append_string(line, script);
        }
        line += "],\"transport\":";
        json::append_string(line, framework::win32::webview2_transport_script(host->invoke_key()));
        print_line(line + "}");
        std::thread([&native, &host] {
            simdjson::dom::parser parser;
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line.empty()) continue;
                auto message = read_line(parser, line);
                if (!message) {
                    std::fprintf(stderr, "page driver: unreadable input line\n");
                    continue;
                }
                native.post([&native, &host, message = std::move(*message)]() mutable {
                    deliver(*host, native, std::move(message));
                });
            }
            host->exit(0);
        }).detach();
        return Result<void>{};
    };
    host = std::make_shared<framework::Host>(std::move(context), std::move(parts));
    if (auto attached = host->attach(std::move(native_owned)); !attached) {
        std::fprintf(stderr, "page driver: %s\n", attached.error().c_str());
        return 1;
    }
    int status = host->run();
    std::cout.flush();
    // Command tasks and the inbox watcher may still be working: end without destroying the
    // statics they use under them.
    std::_Exit(status);
}
