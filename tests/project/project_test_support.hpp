/*
 * Helpers shared by the project tests. ScopedCurrentDir switches the process working directory and
 * switches it back when destroyed. names_of and find_node read a FileNode list in its own order,
 * by name only, without looking into children.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "project/project_tree.hpp"

namespace kestrawind::testing {

// Moves the process into `dir` for the life of the object.
class ScopedCurrentDir {
  public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir)
        : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
    ~ScopedCurrentDir() {
        // The error_code overload is used so that a failed restore cannot throw out of a
        // destructor, which would end the program; a failed restore happens, for example, when the
        // old directory was removed in the meantime.
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }

  private:
    std::filesystem::path old_;
};

inline std::vector<std::string> names_of(const std::vector<project::FileNode>& list) {
    std::vector<std::string> names;
    for (const auto& node : list)
        names.push_back(node.name);
    return names;
}

// The node named `name` in `list`, or null.
inline const project::FileNode* find_node(const std::vector<project::FileNode>& list,
                                          const std::string& name) {
    for (const auto& node : list) {
        if (node.name == name) return &node;
    }
    return nullptr;
}

}  // namespace kestrawind::testing
