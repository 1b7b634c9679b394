#include "shell/command_table.hpp"

#include <new>
#include <stdexcept>
#include <system_error>

#include "config/suites.hpp"
#include "platform/fs/fs.hpp"
#include "project/local_models.hpp"
#include "project/native_engine.hpp"
#include "project/project_dir.hpp"
#include "project/project_files.hpp"
#include "project/project_tree.hpp"
#include "project/terminal.hpp"
#include "shell/navigation.hpp"
#include "workspace/document_reading.hpp"
#include "workspace/document_vault.hpp"
#include "workspace/key_value_vault.hpp"
#include "workspace/watcher.hpp"
#include "workspace/workspace_folders.hpp"

namespace kestrawind::shell {

namespace framework = platform::framework;

namespace {

constexpr std::string_view kInternalError = "internal error";

constexpr auto text = ArgType::text;
constexpr auto byte_array = ArgType::byte_array;
constexpr auto unsigned_integer = ArgType::unsigned_integer;

const std::vector<CommandSpec>& table() {
    // Keep one row per command, in this order; a row is served once its body is set.
    static const std::vector<CommandSpec> rows = {
        {"get_workspace_folders", {{"suite", text}},
         [](framework::AppHandle&, Arguments& args) {
             return answer(workspace::get_workspace_folders(args.text(0)));
         }},

        {"save_workspace_output", {{"suite", text}, {"filename", text}, {"content", text}},
         [](framework::AppHandle&, Arguments& args) {
             auto suite = args.text(0);
             auto filename = args.text(1);
             return answer(workspace::save_workspace_output(suite, filename, args.text(2)));
         }},

        {"navigate_to_suite", {{"suite", text}},
         [](framework::AppHandle& app, Arguments& args) {
             return answer(navigate_to_suite(app, args.text(0)));
         }},

        {"spawn_agent", {{"skillId", text}, {"name", text}},
         [](framework::AppHandle& app, Arguments& args) {
             auto skill_id = args.text(0);
             auto name = args.text(1);
             return answer(spawn_agent(app, skill_id, name));
         }},

        {"check_local_models", {},
         [](framework::AppHandle&, Arguments&) { return answer(project::check_local_models()); }},

        {"start_native_engine", {},
         [](framework::AppHandle&, Arguments&) { return answer(project::start_native_engine()); }},

        {"watch_inbox_directory", {},
         [](framework::AppHandle&, Arguments& args) {
             return answer(workspace::watch_inbox_directory(args.app_handle()));
         }},

        {"start_continuous_workspace_watcher", {},
         [](framework::AppHandle&, Arguments& args) {
             return answer(workspace::start_continuous_workspace_watcher(args.app_handle()));
         }},

        {"secure_vault_set", {{"key", text}, {"value", text}},
         [](framework::AppHandle&, Arguments& args) {
             auto key = args.text(0);
             return answer(workspace::secure_vault_set(key, args.text(1)));
         }},

        {"secure_vault_get", {{"key", text}},
         [](framework::AppHandle&, Arguments& args) {
             return answer(workspace::secure_vault_get(args.text(0)));
         }},

        {"get_current_suite", {},
         [](framework::AppHandle&, Arguments&) { return answer(get_current_suite()); }},

        {"save_vault_document",
         {{"filename", text},
          {"bytes", byte_array},
          {"source", text},
          {"category", text},
          {"auditHash", text}},
         [](framework::AppHandle&, Arguments& args) -> Result<std::string> {
             const auto filename = args.text(0);
             const auto bytes = args.bytes(1);
             const auto source = args.text(2);
             const auto category = args.text(3);
             const auto audit_hash = args.text(4);
             auto record = workspace::save_vault_document(config::current_suite(), filename, bytes,
                                                          source, category, audit_hash);
             if (!record) return fail(std::move(record.error()));
             return workspace::document_record_to_json(*record);
         }},

        {"list_vault_documents", {},
         [](framework::AppHandle&, Arguments&) -> Result<std::string> {
             auto records = workspace::list_vault_documents(config::current_suite());
             if (!records) return fail(std::move(records.error()));
             return workspace::document_record_list_to_json(*records);
         }},

        {"read_document_content", {{"filepath", text}},
         [](framework::AppHandle&, Arguments& args) {
             return answer(workspace::read_document_content(args.text(0)));
         }},

        {"delete_vault_document", {{"docId", text}},
         [](framework::AppHandle&, Arguments& args) {
             return answer(workspace::delete_vault_document(config::current_suite(), args.text(0)));
         }},

        {"select_project_dir", {},
         [](framework::AppHandle&, Arguments&) { return answer(project::select_project_dir()); }},

        {"list_project_tree", {{"rootDir", text}, {"maxDepth", unsigned_integer}},
         [](framework::AppHandle&, Arguments& args) {
             auto tree = project::list_project_tree(args.text(0), args.unsigned_integer(1));
             if (!tree) return Result<std::string>(fail(std::move(tree.error())));
             return Result<std::string>(project::tree_json(*tree));
         }},

        {"read_project_file", {{"rootDir", text}, {"filePath", text}},
         [](framework::AppHandle&, Arguments& args) {
             return answer(project::read_project_file(args.text(0), args.text(1)));
         }},

        {"write_project_file", {{"rootDir", text}, {"filePath", text}, {"content", text}},
         [](framework::AppHandle&, Arguments& args) {
             return answer(project::write_project_file(args.text(0), args.text(1), args.text(2)));
         }},

        {"execute_terminal_command", {{"command", text}, {"cwd", text}},
         [](framework::AppHandle&, Arguments& args) {
             return answer(project::execute_terminal_command(args.text(0), args.text(1)));
         }},
    };
    return rows;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

Result<Arguments> extract_arguments(const CommandSpec& spec, platform::json::Payload& payload) {
    std::vector<Arguments::Value> values;
    values.reserve(spec.args.size());
    for (const auto& arg : spec.args) {
        switch (arg.type) {
            case ArgType::text: {
                auto value = payload.text(spec.name, arg.key);
                if (!value) return fail(std::move(value.error()));
                values.emplace_back(std::move(*value));
                break;
            }
            case ArgType::byte_array: {
                auto value = payload.bytes(spec.name, arg.key);
                if (!value) return fail(std::move(value.error()));
                values.emplace_back(std::move(*value));
                break;
            }
            case ArgType::unsigned_integer: {
                auto value = payload.unsigned_integer(spec.name, arg.key);
                if (!value) return fail(std::move(value.error()));
                values.emplace_back(*value);
                break;
            }
        }
    }
    return Arguments(std::move(values));
}

namespace {

// The reason an escaped exception gives in its answer: what happened, never the C++ library's own
// name for it ("std::bad_alloc").
std::string_view exception_reason(const std::exception& error) {
    // A buffer too large to hold fails as a length error before any allocation is tried.
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
        dynamic_cast<const std::length_error*>(&error) != nullptr) {
        return platform::fs::kOutOfMemory;
    }
    // The system's own message, such as the file layer's.
    if (dynamic_cast<const std::system_error*>(&error) != nullptr) return error.what();
    return kInternalError;
}

framework::Answer failure_answer(const CommandSpec& spec, std::string_view reason) noexcept {
    try {
        std::string text = "command ";
        text.append(spec.name).append(" failed: ").append(reason);
        return framework::Answer::failure(std::move(text));
    } catch (...) {
        // No memory even for the text: the reason alone, short enough to need none.
        return framework::Answer::failure(std::string(platform::fs::kOutOfMemory));
    }
}

framework::Answer run_body(const CommandSpec& spec, framework::Invocation& invocation) noexcept {
    try {
        auto args = extract_arguments(spec, invocation.payload);
        if (!args) return framework::Answer::failure(std::move(args.error()));
        args->set_app_handle(invocation.app);
        auto result = spec.body(*invocation.app, *args);
        if (!result) return framework::Answer::failure(std::move(result.error()));
        return framework::Answer::success(std::move(*result));
    } catch (const std::exception& error) {
        // A body must still answer; the page learns what went wrong.
        return failure_answer(spec, exception_reason(error));
    } catch (...) {
        return failure_answer(spec, kInternalError);
    }
}

}  // namespace

void run_command_task(const CommandSpec& spec, framework::Invocation& invocation) {
    auto answer = run_body(spec, invocation);
    try {
        invocation.respond(std::move(answer));
    } catch (...) {
        // Delivering failed (no memory left to pass the answer on): the worker goes on serving.
    }
}

bool dispatch(std::span<const CommandSpec> rows, framework::Invocation& invocation,
              platform::runtime::TaskPool& pool) {
    for (const auto& spec : rows) {
        if (spec.name != invocation.command) continue;
        if (spec.body == nullptr) return false;
        pool.spawn([&spec, invocation = std::move(invocation)]() mutable {
            run_command_task(spec, invocation);
        });
        return true;
    }
    return false;
}

bool dispatch_command(framework::Invocation& invocation) {
    return dispatch(command_table(), invocation, platform::runtime::shared());
}

bool dispatch_command(framework::Invocation&& invocation) { return dispatch_command(invocation); }

}  // namespace kestrawind::shell
