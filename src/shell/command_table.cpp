/*
 * Maps command names to their handlers and runs each matched command on a task pool. The rows are
 * built once and live for the whole program. dispatch finds a row by exact name and moves the
 * invocation into a pool task. There run_body turns a result or an escaped exception into an
 * answer without throwing, and run_command_task delivers it. A delivery failure is swallowed, so
 * the worker keeps serving.
 */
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

namespace {

// The reason for an exception of any kind other than allocation, length or system errors; its own
// what() text is never passed on.
constexpr std::string_view kInternalError = "internal error";

// The vault commands work in the active suite's vault.
Result<workspace::DocumentRecord> save_vault_document(std::string_view filename,
                                                      std::span<const std::uint8_t> bytes,
                                                      std::string_view source,
                                                      std::string_view category,
                                                      std::string_view audit_hash) {
    // The suite is asked for on every call, not fixed when the table is built.
    return workspace::save_vault_document(config::current_suite(), filename, bytes, source,
                                          category, audit_hash);
}

Result<std::vector<workspace::DocumentRecord>> list_vault_documents() {
    return workspace::list_vault_documents(config::current_suite());
}

Result<bool> delete_vault_document(std::string_view doc_id) {
    return workspace::delete_vault_document(config::current_suite(), doc_id);
}

// A function-local static, so it is built once on first use and then lives for the program. That
// lifetime is what lets dispatch hand a task a reference to a row.
const std::vector<CommandSpec>& table() {
    // One row per command, in this order.
    static const std::vector<CommandSpec> rows = {
        command("get_workspace_folders", {"suite"}, workspace::get_workspace_folders),
        command("save_workspace_output", {"suite", "filename", "content"},
                workspace::save_workspace_output),
        command("navigate_to_suite", {"suite"}, navigate_to_suite),
        command("spawn_agent", {"skillId", "name"}, spawn_agent),
        command("check_local_models", project::check_local_models),
        command("start_native_engine", project::start_native_engine),
        command("watch_inbox_directory", workspace::watch_inbox_directory),
        command("start_continuous_workspace_watcher",
                workspace::start_continuous_workspace_watcher),
        command("secure_vault_set", {"key", "value"}, workspace::secure_vault_set),
        command("secure_vault_get", {"key"}, workspace::secure_vault_get),
        command("get_current_suite", get_current_suite),
        command("save_vault_document", {"filename", "bytes", "source", "category", "auditHash"},
                save_vault_document),
        command("list_vault_documents", list_vault_documents),
        command("read_document_content", {"filepath"}, workspace::read_document_content),
        command("delete_vault_document", {"docId"}, delete_vault_document),
        command("select_project_dir", project::select_project_dir),
        command("list_project_tree", {"rootDir", "maxDepth"}, project::list_project_tree),
        command("read_project_file", {"rootDir", "filePath"}, project::read_project_file),
        command("write_project_file", {"rootDir", "filePath", "content"},
                project::write_project_file),
        command("execute_terminal_command", {"command", "cwd"}, project::execute_terminal_command),
    };
    return rows;
}

}  // namespace

// A view over the static rows; it stays valid for the program's life.
std::span<const CommandSpec> command_table() {
    return table();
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
    // For example, a std::runtime_error lands here and answers only "internal error".
    return kInternalError;
}

// Building the text allocates, so a failure here falls back to the fixed out-of-memory reason
// rather than escaping a noexcept function. For the name list_project_tree with reason "internal
// error", the answer reads "command list_project_tree failed: internal error".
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

// A handler's own failure passes its text on unchanged. Only thrown exceptions get the "command …
// failed:" prefix. Both catch clauses keep this noexcept function from terminating the worker.
framework::Answer run_body(const CommandSpec& spec, framework::Invocation& invocation) noexcept {
    try {
        auto result = spec.call(invocation);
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

// The answer is fully formed before delivery starts, so an exception from respond cannot turn into
// a second answer.
void run_command_task(const CommandSpec& spec, framework::Invocation& invocation) {
    auto answer = run_body(spec, invocation);
    try {
        invocation.respond(std::move(answer));
    } catch (...) {
        // Delivering failed (no memory left to pass the answer on): the worker goes on serving.
    }
}

// The search is linear by exact name, and the first matching row wins. The row is captured by
// reference, so the rows must outlive the task; command_table's rows do.
bool dispatch(std::span<const CommandSpec> rows, framework::Invocation& invocation,
              platform::runtime::TaskPool& pool) {
    for (const auto& spec : rows) {
        if (spec.name != invocation.command) continue;
        // The invocation is moved out only on a match. When this returns false, the caller still
        // holds it and can answer itself.
        pool.spawn([&spec, invocation = std::move(invocation)]() mutable {
            run_command_task(spec, invocation);
        });
        return true;
    }
    return false;
}

bool dispatch_command(framework::Invocation& invocation) {
    // Runs commands on the shared pool, so several commands may run at once.
    return dispatch(command_table(), invocation, platform::runtime::shared());
}

// The same exact-name match as dispatch, without running anything or touching an invocation.
bool is_command(std::string_view name) {
    for (const auto& spec : command_table()) {
        if (spec.name == name) return true;
    }
    return false;
}

}  // namespace kestrawind::shell
