// The headless command driver. Reads JSON lines {"cmd": NAME, "args": {...}} (or
// {"cmd": NAME, "raw": [bytes]} for a raw-bytes payload) from standard input and runs each through
// the real command table with an application handle that has no display, printing one line per
// call: "OK<TAB><compact JSON answer>" or "ERR<TAB><the error text as a JSON string>".
#include <simdjson.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

#include "driver/prepare.hpp"
#include "platform/framework/recording_app.hpp"
#include "platform/json/writer.hpp"
#include "platform/runtime/allocator.hpp"
#include "shell/command_table.hpp"

namespace framework = kestrawind::platform::framework;
namespace json = kestrawind::platform::json;

namespace {

framework::Answer call(const std::shared_ptr<framework::RecordingApp>& app, std::string command,
                       json::Payload payload) {
    std::promise<framework::Answer> answered;
    auto answer = answered.get_future();
    framework::Invocation invocation{
        std::move(command), std::move(payload), app, "main",
        [&answered](framework::Answer a) { answered.set_value(std::move(a)); }};
    std::string name = invocation.command;
    if (!kestrawind::shell::dispatch_command(std::move(invocation))) {
        return framework::Answer::failure(framework::command_not_found(name));
    }
    return answer.get();
}

void print(const framework::Answer& answer) {
    if (answer.ok) {
        std::cout << "OK\t" << answer.body << '\n';
    } else {
        std::string quoted;
        json::append_string(quoted, answer.body);
        std::cout << "ERR\t" << quoted << '\n';
    }
    std::cout.flush();
}

}  // namespace

int main() {
    kestrawind::testing::prepare_driver_process();
    kestrawind::platform::runtime::tune_allocator();
    auto app = std::make_shared<framework::RecordingApp>();
    // A main window exists, as in the application after start-up.
    app->add_window({.label = "main", .url = "/halvane/workspace", .title = "Kestrawind"});
    simdjson::dom::parser parser;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        auto parsed = parser.parse(line);
        if (parsed.error()) {
            print(framework::Answer::failure(std::string("driver: bad input line: ") +
                                             simdjson::error_message(parsed.error())));
            continue;
        }
        auto root = parsed.value();
        std::string_view command;
        if (root["cmd"].get(command)) {
            print(framework::Answer::failure("driver: input line without \"cmd\""));
            continue;
        }
        json::Payload payload = json::Payload::from_json("{}");
        simdjson::dom::array raw;
        simdjson::dom::element args;
        if (!root["raw"].get(raw)) {
            std::vector<std::uint8_t> bytes;
            for (auto b : raw) bytes.push_back(static_cast<std::uint8_t>(uint64_t(b)));
            payload = json::Payload::from_raw_bytes(std::move(bytes));
        } else if (!root["args"].get(args)) {
            payload = json::Payload::from_json(simdjson::minify(args));
        }
        print(call(app, std::string(command), std::move(payload)));
    }
    std::cout.flush();
    // Detached threads (the inbox watcher) may still be working: end without destroying the
    // statics they use under them.
    std::_Exit(0);
}
