#include "support/driver.hpp"

#include <cstdio>
#include <future>

#include "shell/command_table.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::testing {

namespace framework = platform::framework;

std::shared_ptr<framework::RecordingApp> app_with_main_window() {
    auto app = std::make_shared<framework::RecordingApp>();
    app->add_window(
        {.label = "main", .url = "/halvane/workspace", .title = "Kestrawind Halvane Tessary"});
    return app;
}

framework::Answer invoke(const std::string& command, const std::string& args_json,
                         std::shared_ptr<framework::RecordingApp> app) {
    if (!app) app = std::make_shared<framework::RecordingApp>();
    std::promise<framework::Answer> answered;
    auto answer = answered.get_future();
    framework::Invocation invocation{
        command, platform::json::Payload::from_json(args_json), app, "main",
        [&answered](framework::Answer a) { answered.set_value(std::move(a)); }};
    if (!shell::dispatch_command(std::move(invocation))) {
        return framework::Answer::failure(framework::command_not_found(command));
    }
    return answer.get();
}

namespace {

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

std::vector<std::string> run_driver(const std::vector<std::string>& lines,
                                    const std::vector<std::pair<std::string, std::string>>& environment,
                                    const std::vector<std::string>& arguments,
                                    const std::string& program) {
    TempDir dir;
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    write_file(dir.path() / "in", input);
    std::string command = "env";
    for (const auto& [name, value] : environment) {
        command += value.empty() ? " -u " + quote(name) : " " + quote(name + "=" + value);
    }
    command += " " + quote(program);
    for (const auto& argument : arguments) command += " " + quote(argument);
    command += " < " + quote((dir.path() / "in").string()) + " > " + quote((dir.path() / "out").string());
    if (std::system(command.c_str()) != 0) return {"driver failed: " + command};
    std::vector<std::string> out;
    std::string all = read_file(dir.path() / "out");
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace kestrawind::testing
