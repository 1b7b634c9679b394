#include "support/driver.hpp"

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

}  // namespace kestrawind::testing
