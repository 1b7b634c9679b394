#include "project/project_dir.hpp"

#include "platform/fs/fs.hpp"
#include "project/project_fs.hpp"

namespace kestrawind::project {

std::string select_project_dir() {
    auto dir = working_dir();
    if (!dir) return ".";
    return platform::fs::path_text(*dir);
}

}  // namespace kestrawind::project
