#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/framework/invocation.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"
#include "platform/runtime/task_pool.hpp"

namespace kestrawind::shell {

enum class ArgType { text, byte_array, unsigned_integer };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// The extracted arguments of one call, in the table's order. Each accessor moves its value out.
class Arguments {
public:
    using Value = std::variant<std::string, std::vector<std::uint8_t>, std::uint64_t>;

    explicit Arguments(std::vector<Value> values) : values_(std::move(values)) {}

    std::string text(std::size_t index) { return std::get<std::string>(std::move(values_[index])); }
    std::vector<std::uint8_t> bytes(std::size_t index) {
        return std::get<std::vector<std::uint8_t>>(std::move(values_[index]));
    }
    std::uint64_t unsigned_integer(std::size_t index) {
        return std::get<std::uint64_t>(values_[index]);
    }

    // The invocation's own handle, for a body that hands the application to work outliving its
    // task (the body's `AppHandle&` cannot be kept).
    const std::shared_ptr<platform::framework::AppHandle>& app_handle() const { return app_; }
    void set_app_handle(std::shared_ptr<platform::framework::AppHandle> app) {
        app_ = std::move(app);
    }

private:
    std::vector<Value> values_;
    std::shared_ptr<platform::framework::AppHandle> app_;
};

// A command body: runs on a worker and yields the compact JSON answer or the error text.
using Body = Result<std::string> (*)(platform::framework::AppHandle& app, Arguments& args);

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    // Null while the command is not served: the dispatcher then declines the name.
    Body body = nullptr;
};

// The 20 commands the front end may invoke, in the program's order.
std::span<const CommandSpec> command_table();

// Takes the arguments of `spec` from `payload` in table order: the first missing or mistyped key
// gives the rejection text and stops.
Result<Arguments> extract_arguments(const CommandSpec& spec, platform::json::Payload& payload);

// Runs one command to its single answer: extraction, body, answer.
void run_command_task(const CommandSpec& spec, platform::framework::Invocation& invocation);

// Compares the name with the table byte for byte. On a match, moves the invocation into a task on
// `pool` and returns true at once; otherwise returns false, leaves the invocation untouched, and
// the caller answers "Command NAME not found" through it. Never runs a body or reads an argument
// itself.
bool dispatch(std::span<const CommandSpec> table, platform::framework::Invocation& invocation,
              platform::runtime::TaskPool& pool);

// `dispatch` over the real table and the shared pool: the framework's invoke handler.
bool dispatch_command(platform::framework::Invocation& invocation);
// The same for a caller that hands its invocation over; a declined one is still left untouched.
bool dispatch_command(platform::framework::Invocation&& invocation);

// The compact JSON answer of a body's value.
template <class T>
Result<std::string> answer(const Result<T>& result) {
    if (!result) return fail(result.error());
    return platform::json::to_compact(*result);
}

template <class T>
Result<std::string> answer(const T& value) {
    return platform::json::to_compact(value);
}

}  // namespace kestrawind::shell
