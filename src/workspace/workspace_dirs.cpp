/*
 * Places a suite's folder under the home folder and makes sure its inbox and output subfolders
 * exist, creating them on every call.
 */
#include "workspace/workspace_dirs.hpp"

#include "config/suites.hpp"
#include "platform/fs/fs.hpp"

namespace kestrawind::workspace {

namespace fs = platform::fs;

// The caller chooses the message for a missing home folder; the suite name goes through
// config::normalize_suite before it becomes a folder name.
Result<std::filesystem::path> suite_dir(std::string_view suite,
                                        std::string_view missing_home_text) {
    auto home = fs::home_dir();
    if (!home) return fail(std::string(missing_home_text));
    return *home / ".kestrawind" / "workspaces" / config::normalize_suite(suite);
}

Result<WorkspaceDirs> workspace_dirs(std::string_view suite) {
    auto folder = suite_dir(suite, "Failed to locate user home directory");
    if (!folder) return fail(std::move(folder.error()));
    WorkspaceDirs dirs{*folder / "inbox", *folder / "output"};
    // Inbox first: if it fails, the output folder is not tried.
    if (auto created = fs::create_dir_all(dirs.inbox); !created) {
        return fail("Failed to create inbox directory: " + created.error().text());
    }
    if (auto created = fs::create_dir_all(dirs.output); !created) {
        return fail("Failed to create output directory: " + created.error().text());
    }
    return dirs;
}

}  // namespace kestrawind::workspace
