/*
 * Finds the folder project commands start from: the working directory as text, or as a path unless
 * a root is given.
 */
#include "project/project_dir.hpp"

#include "platform/fs/fs.hpp"
#include "platform/process/process_info.hpp"

namespace kestrawind::project {

std::string select_project_dir() {
    auto dir = platform::process::current_dir();
    if (!dir) return ".";
    return platform::fs::path_text(*dir);
}

Result<std::filesystem::path> project_base_dir(std::string_view root_dir) {
    // A non-empty root is taken as given, unchecked.
    if (!root_dir.empty()) return platform::fs::path_from_text(root_dir);
    auto dir = platform::process::current_dir();
    if (!dir) return fail(dir.error().text());
    return std::move(*dir);
}

}  // namespace kestrawind::project
