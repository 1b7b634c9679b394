/*
 * Gives the front end a suite's workspace folders and writes files into the output folder. Both
 * routines start with workspace_dirs, which creates the inbox and output folders, so a call can
 * create them even when it then fails. Its failures pass through unchanged, while a refused name
 * or a failed write gets the kWriteFailed prefix.
 */
#include "workspace/workspace_folders.hpp"

#include "config/suites.hpp"
#include "platform/fs/fs.hpp"
#include "workspace/workspace_dirs.hpp"

namespace kestrawind::workspace {

namespace fs = platform::fs;

namespace {

// Prefix for both failures after the folders exist: a name that join_inside refuses and a write
// that fails.
constexpr std::string_view kWriteFailed = "Failed to write output file: ";

}  // namespace

void WorkspaceFolders::to_json(platform::json::Writer& w) const {
    w.begin_object();
    platform::json::write_member(w, "suite", suite);
    platform::json::write_member(w, "inbox_dir", inbox_dir);
    platform::json::write_member(w, "output_dir", output_dir);
    w.end_object();
}

Result<WorkspaceFolders> get_workspace_folders(std::string_view suite) {
    auto dirs = workspace_dirs(suite);
    if (!dirs) return fail(std::move(dirs.error()));
    // Only the answer is normalized here; workspace_dirs normalizes the same text itself, so the
    // suite shown and the folders used agree.
    return WorkspaceFolders{config::normalize_suite(suite), fs::path_text_forward(dirs->inbox),
                            fs::path_text_forward(dirs->output)};
}

Result<std::string> save_workspace_output(std::string_view suite, std::string_view filename,
                                          std::string_view content) {
    auto dirs = workspace_dirs(suite);
    if (!dirs) return fail(std::move(dirs.error()));
    // join_inside only checks the name and builds the path that is answered; the write below takes
    // the folder and the name again instead of this path.
    auto path = fs::join_inside(dirs->output, filename);
    if (!path) return fail(std::string(kWriteFailed) + path.error());
    // Written through the folder, so that no link leads the file out of it.
    if (auto written = fs::write_file_inside(dirs->output, fs::path_from_text(filename), content);
        !written) {
        return fail(std::string(kWriteFailed) + written.error().text());
    }
    // The joined path is answered as text with forward slashes, not resolved, even on Windows.
    return fs::path_text_forward(*path);
}

}  // namespace kestrawind::workspace
