/*
 * Fills the builder's parts in call order and installs the process-wide terminate handler that
 * turns uncaught exceptions into the framework's fatal ending.
 */
#include <exception>
#include <string>

#include "framework/application.hpp"
#include "framework/client_scripts.hpp"
#include "platform/process/end.hpp"

namespace kestrawind::framework {

Builder::Builder() : invoke_key_(make_invoke_key()) {}

Builder& Builder::plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

// A second call replaces both; leaving out `known` clears an earlier filter.
Builder& Builder::invoke_handler(InvokeHandler handler, CommandFilter known) {
    handler_ = std::move(handler);
    known_ = std::move(known);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

void end_on_uncaught_exceptions() {
    std::set_terminate([] {
        std::string message = "the event loop cannot go on";
        // Null when terminate was reached with no active exception; rethrowing it is the only way
        // to read its type.
        if (auto error = std::current_exception()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& uncaught) {
                message = std::string("uncaught exception: ") + uncaught.what();
            } catch (...) {
                message = "uncaught exception";
            }
        }
        platform::process::fatal(std::string(kFatalError) + message);
    });
}

}  // namespace kestrawind::framework
