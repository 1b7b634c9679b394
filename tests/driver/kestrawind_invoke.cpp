// The headless command driver. Reads JSON lines {"cmd": NAME, "args": {...}} (or
// {"cmd": NAME, "raw": [bytes]} for a raw-bytes payload) from standard input and runs each through
// the real command table with an application handle that has no display, printing one line per
// call: "OK<TAB><compact JSON answer>" or "ERR<TAB><the error text as a JSON string>". A line it
// cannot use gets an ERR line of its own ("driver: ...") and the driver goes on.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "driver/prepare.hpp"
#include "framework/recording_app.hpp"
#include "platform/json/writer.hpp"
#include "platform/runtime/allocator.hpp"
#include "support/invoke.hpp"

namespace framework = kestrawind::framework;
namespace json = kestrawind::platform::json;
namespace ondemand = simdjson::ondemand;

namespace {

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

struct Call {
    std::string command;
    json::Payload payload;
};

std::unexpected<std::string> bad_line(simdjson::error_code error) {
    return std::unexpected(std::string("driver: bad input line: ") +
                           simdjson::error_message(error));
}

// The bytes of a "raw" array: every element an integer from 0 to 255.
std::expected<std::vector<std::uint8_t>, std::string> raw_bytes(
    simdjson::simdjson_result<ondemand::value> value) {
    ondemand::array array;
    if (value.get_array().get(array)) {
        return std::unexpected("driver: \"raw\" is not an array of integers from 0 to 255");
    }
    std::vector<std::uint8_t> bytes;
    for (auto element : array) {
        if (auto error = element.error()) return bad_line(error);
        std::uint64_t byte = 0;
        if (element.get_uint64().get(byte) || byte > 255) {
            return std::unexpected("driver: \"raw\" element " + std::to_string(bytes.size()) +
                                   " is not an integer from 0 to 255");
        }
        bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    return bytes;
}

// The JSON text of a value, as it stands in the line.
std::expected<std::string, std::string> text_of(simdjson::simdjson_result<ondemand::value> value) {
    ondemand::json_type type;
    if (auto error = value.type().get(type)) return bad_line(error);
    std::string_view text;
    simdjson::error_code error = simdjson::SUCCESS;
    if (type == ondemand::json_type::object) {
        ondemand::object object;
        error = value.get_object().get(object);
        if (!error) error = object.raw_json().get(text);
    } else if (type == ondemand::json_type::array) {
        ondemand::array array;
        error = value.get_array().get(array);
        if (!error) error = array.raw_json().get(text);
    } else {
        error = value.raw_json_token().get(text);
    }
    if (error) return bad_line(error);
    return std::string(text);
}

// One input line. The numbers of "args" are not read here: its text goes to the command as the
// page's would, so that each number meets the command's own reader, whatever its size.
std::expected<Call, std::string> read_line(ondemand::parser& parser, const std::string& line) {
    const simdjson::padded_string padded(line);
    ondemand::document document;
    if (auto error = parser.iterate(padded).get(document)) return bad_line(error);
    // Nothing but blanks may follow the line's object.
    ondemand::object root;
    std::string_view whole;
    if (auto error = document.get_object().get(root)) return bad_line(error);
    if (auto error = root.raw_json().get(whole)) return bad_line(error);
    const auto rest =
        line.substr(static_cast<std::size_t>(whole.data() - padded.data()) + whole.size());
    if (rest.find_first_not_of(" \t\r\n") != std::string::npos) {
        return bad_line(simdjson::TRAILING_CONTENT);
    }
    document.rewind();
    if (auto error = document.get_object().get(root)) return bad_line(error);

    const auto without_command = std::unexpected("driver: input line without \"cmd\"");
    std::optional<std::string> command;
    std::optional<json::Payload> raw;
    std::optional<json::Payload> args;
    for (auto field : root) {
        std::string_view key;
        if (auto error = field.unescaped_key().get(key)) return bad_line(error);
        if (key == "cmd") {
            std::string_view name;
            if (field.value().get_string().get(name)) return without_command;
            command = std::string(name);
        } else if (key == "raw") {
            auto bytes = raw_bytes(field.value());
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            raw = json::Payload::from_raw_bytes(std::move(*bytes));
        } else if (key == "args") {
            auto text = text_of(field.value());
            if (!text) return std::unexpected(std::move(text.error()));
            args = json::Payload::from_json(std::move(*text));
        }
    }
    if (!command) return without_command;
    if (raw) return Call{std::move(*command), std::move(*raw)};
    if (args) return Call{std::move(*command), std::move(*args)};
    return Call{std::move(*command), json::Payload::from_json("{}")};
}

}  // namespace

int main() {
    kestrawind::testing::prepare_driver_process();
    kestrawind::platform::runtime::tune_allocator();
    auto app = std::make_shared<framework::RecordingApp>();
    // A main window exists, as in the application after start-up.
    app->add_window({.label = "main", .url = "/halvane/workspace", .title = "Kestrawind"});
    ondemand::parser parser;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        auto call_of_line = read_line(parser, line);
        if (!call_of_line) {
            print(framework::Answer::failure(call_of_line.error()));
            continue;
        }
        print(kestrawind::testing::invoke_and_wait(std::move(call_of_line->command),
                                                   std::move(call_of_line->payload), app));
    }
    std::cout.flush();
    // Detached threads (the inbox watcher) may still be working: end without destroying the
    // statics they use under them.
    std::_Exit(0);
}
