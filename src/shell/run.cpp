/*
 * Starts the program. It tunes the allocator, then gives a builder the shell plugin, the command
 * dispatcher with its name check, and the setup hook. Next it builds the application context on a
 * separate large-stack thread, then builds the application from it and runs its loop. Failing to
 * start that thread, to produce a context, or to build the application ends the process through
 * the fatal path with the reason.
 */
#include "shell/run.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "config/app_context.hpp"
#include "framework/application.hpp"
#include "platform/process/end.hpp"
#include "platform/runtime/allocator.hpp"
#include "platform/runtime/stack_thread.hpp"
#include "shell/command_table.hpp"
#include "shell/setup.hpp"

namespace kestrawind::shell {

namespace {

// The context is built on a thread of its own, with a stack large enough for any constant
// table, never on the main thread.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "kestrawind-generated-context-new";
constexpr const char* kContextFailed = "the generated application context failed when created.";

framework::ApplicationContext build_generated_context() {
    return config::build_app_context();
}

framework::ApplicationContext create_context() {
    std::optional<framework::ApplicationContext> context;
    // The thread only fills the optional, and the checks below it read the optional.
    auto started =
        platform::runtime::run_on_stack_thread(kContextThreadName, kContextThreadStack, [&context] {
            // An exception is reported here and leaves the optional empty, so the check below ends
            // the process with the context failure message.
            try {
                context = build_generated_context();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, error.what());
            } catch (...) {
                std::fprintf(stderr, "thread '%s' failed\n", kContextThreadName);
            }
        });
    if (!started) {
        platform::process::fatal("unable to create thread with 8MiB stack: " + started.error());
    }
    // Reached when the thread ran but no context was stored, such as after a caught exception.
    if (!context) platform::process::fatal(kContextFailed);
    return std::move(*context);
}

}  // namespace

void run() {
    platform::runtime::tune_allocator();
    framework::Builder builder;
    builder.plugin(framework::shell_plugin());
    builder.invoke_handler(dispatch_command, is_command);
    builder.setup(
        [](std::shared_ptr<framework::AppHandle> app) { return setup_app(std::move(app)); });

    framework::ApplicationContext context = create_context();

    auto application = std::move(builder).build(std::move(context));
    if (!application) {
        platform::process::fatal("error while running the Kestrawind application: " +
                                 application.error());
    }
    (*application)->run();
    // Marks the code after the event loop as unreachable, in line with this function's noreturn
    // declaration.
    std::unreachable();
}

}  // namespace kestrawind::shell
