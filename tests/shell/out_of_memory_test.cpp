// Every command run again and again with one allocation failing, the first on the first run, the
// second on the next, and so on until a run needs no more than were allowed: whatever fails, the
// command answers, and its answer never names a C++ exception.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"
#include "shell/command_table.hpp"
#include "support/failing_allocations.hpp"
#include "support/failing_threads.hpp"
#include "support/invoke.hpp"
#include "support/temp_home.hpp"
#include "workspace/watcher.hpp"

namespace kestrawind::shell {
namespace {

namespace stdfs = std::filesystem;
using platform::json::to_compact;

struct Run {
    framework::Answer answer;
    bool failed_allocation = false;
};

// Runs `spec` on this thread with the allocation after `allowed` ones failing.
Run run_failing_after(const CommandSpec& spec, const std::string& args, long allowed,
                      const std::shared_ptr<framework::RecordingApp>& app) {
    Run run;
    framework::Invocation invocation{std::string(spec.name),
                                     platform::json::Payload::from_json(args), app, "main",
                                     [&run](framework::Answer a) { run.answer = std::move(a); }};
    {
        testing::FailingAllocationAfter failing(allowed);
        run_command_task(spec, invocation);
        run.failed_allocation = failing.failed();
    }
    return run;
}

TEST(OutOfMemory, EveryCommandAnswersWithoutNamingAnException) {
    testing::TempHome home;
    testing::ScopedEnv suite("KESTRAWIND_SUITE", "sundrel");
    const auto project = home.path() / "project";
    testing::write_file(project / "src" / "main.rs", "fn main() {}\n");
    testing::write_file(project / "notes.md", "notes");
    testing::write_file(home.path() / "doc.txt", "a document");
    testing::write_file(home.path() / ".kestrawind" / "models" / "small-2b.gguf", "x");
    // An empty search path: the engine's interpreter is not found, so nothing is started.
    testing::TempDir no_programs;
    const auto root = to_compact(platform::fs::path_text(project));
    const auto doc = to_compact(platform::fs::path_text(home.path() / "doc.txt"));

    const auto registry =
        home.path() / ".kestrawind" / "workspaces" / "sundrel" / "documents_registry.json";
    struct Case {
        std::string command;
        std::string args;
        // Puts back what a run changed that the next run's work depends on.
        std::function<void()> reset = [] {};
    };
    const std::vector<Case> cases = {
        {"get_workspace_folders", R"({"suite":"sundrel"})"},
        {"save_workspace_output", R"({"suite":"sundrel","filename":"out.md","content":"x"})"},
        {"navigate_to_suite", R"({"suite":"drovath"})"},
        {"spawn_agent", R"({"skillId":"writer","name":"Writer"})"},
        {"check_local_models", "{}"},
        {"watch_inbox_directory", "{}"},
        {"start_continuous_workspace_watcher", "{}"},
        {"secure_vault_set", R"({"key":"k","value":"v"})"},
        {"secure_vault_get", R"({"key":"k"})"},
        {"get_current_suite", "{}"},
        {"save_vault_document",
         R"({"filename":"scan.pdf","bytes":[1,2],"source":"upload","category":"c","auditHash":"h"})",
         [&] { stdfs::remove(registry); }},
        {"list_vault_documents", "{}"},
        {"read_document_content", R"({"filepath":)" + doc + "}"},
        {"delete_vault_document", R"({"docId":"none"})"},
        {"select_project_dir", "{}"},
        {"list_project_tree", R"({"rootDir":)" + root + R"(,"maxDepth":3})"},
        {"read_project_file", R"({"rootDir":)" + root + R"(,"filePath":"notes.md"})"},
        {"write_project_file",
         R"({"rootDir":)" + root + R"(,"filePath":"new/a.md","content":"x"})"},
        {"execute_terminal_command", R"({"command":"echo hi","cwd":""})"},
        {"start_native_engine", "{}"},
    };
    std::vector<std::string> covered;
    for (const auto& spec : command_table()) {
        const Case* found = nullptr;
        for (const auto& c : cases) {
            if (c.command == spec.name) found = &c;
        }
        ASSERT_NE(found, nullptr) << spec.name << " has no case here";
        covered.emplace_back(spec.name);
        std::optional<testing::ScopedEnv> path;
        if (spec.name == "start_native_engine")
            path.emplace("PATH", platform::fs::path_text(no_programs.path()));
        // A watcher started here would outlive the test's home: its thread is refused, once every
        // allocation on the way to it has failed in turn.
        const bool starts_watcher = spec.name == "watch_inbox_directory" ||
                                    spec.name == "start_continuous_workspace_watcher";
        std::optional<testing::ScopedThreadCreationFailure> no_threads;
        if (starts_watcher) no_threads.emplace();

        const auto app = testing::app_with_main_window();
        for (long allowed = 0;; ++allowed) {
            found->reset();
            auto run = run_failing_after(spec, found->args, allowed, app);
            const auto& body = run.answer.body;
            EXPECT_EQ(body.find("std::"), std::string::npos)
                << spec.name << " after " << allowed << " allocations: " << body;
            // Where the failure was not absorbed on the way, the answer says what ran out.
            if (run.failed_allocation && !run.answer.ok) {
                EXPECT_NE(body.find(platform::fs::kOutOfMemory), std::string::npos)
                    << spec.name << " after " << allowed << " allocations: " << body;
            }
            if (!run.failed_allocation) {
                EXPECT_TRUE(run.answer.ok || spec.name == "start_native_engine" ||
                            (starts_watcher && body == "failed to spawn thread"))
                    << spec.name << ": " << body;
                break;
            }
        }
        // No failure on the way left the watcher marked as started without a thread.
        EXPECT_FALSE(workspace::WATCHER_STARTED) << spec.name;
    }
    EXPECT_EQ(covered.size(), cases.size());
}

}  // namespace
}  // namespace kestrawind::shell
