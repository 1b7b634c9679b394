/*
 * Runs one command invocation synchronously: the answer callback fulfils a promise that
 * invoke_and_wait blocks on, while invoke and app_with_main_window supply the payload and the
 * application.
 */
#include "support/invoke.hpp"

#include <future>

#include "shell/command_table.hpp"

namespace kestrawind::testing {

framework::Answer invoke_and_wait(std::string command, platform::json::Payload payload,
                                  std::shared_ptr<framework::AppHandle> app,
                                  const Dispatch& dispatch) {
    std::promise<framework::Answer> answered;
    auto answer = answered.get_future();
    // The callback sets the promise that the future reads, so the answer can arrive from any
    // thread.
    framework::Invocation invocation{
        std::move(command), std::move(payload), std::move(app), "main",
        [&answered](framework::Answer a) { answered.set_value(std::move(a)); }};
    // An empty Dispatch means the real command table.
    const bool taken = dispatch ? dispatch(invocation) : shell::dispatch_command(invocation);
    // A declined invocation is left whole: its name is still there to answer.
    if (!taken) return framework::Answer::failure(framework::command_not_found(invocation.command));
    // Blocks until the dispatcher calls the answer callback.
    return answer.get();
}

std::shared_ptr<framework::RecordingApp> app_with_main_window() {
    auto app = std::make_shared<framework::RecordingApp>();
    app->add_window(
        {.label = "main", .url = "/halvane/workspace", .title = "Kestrawind Halvane Tessary"});
    return app;
}

framework::Answer invoke(const std::string& command, const std::string& args_json,
                         std::shared_ptr<framework::RecordingApp> app) {
    // A null app gets a fresh RecordingApp with no windows added.
    if (!app) app = std::make_shared<framework::RecordingApp>();
    return invoke_and_wait(command, platform::json::Payload::from_json(args_json), std::move(app));
}

}  // namespace kestrawind::testing
