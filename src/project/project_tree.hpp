#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace kestrawind::project {

// One entry of a listed folder. Fields are in the order of the JSON keys.
struct FileNode {
    std::string name;
    std::string path;           // whole path, native separators as "/"
    std::string relative_path;  // path below the walk's root, native separators as "/"
    bool is_directory = false;
    std::optional<std::uint64_t> size_bytes;        // non-directories only
    std::optional<std::string> extension;           // non-directories only, lower-cased
    std::optional<std::vector<FileNode>> children;  // directories only, sorted

    FileNode() = default;
    FileNode(FileNode&&) noexcept = default;
    FileNode& operator=(FileNode&&) noexcept = default;
    // Copying a tree deep enough to matter would recurse; nothing needs it.
    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;
    // Releases the subtree without recursing, however deep it is.
    ~FileNode();

    // Writes the node and its whole subtree without recursing.
    void to_json(platform::json::Writer& w) const;
};

// The names left out of every listing, files and folders alike, compared byte for byte.
inline constexpr std::string_view kSkippedNames[] = {
    ".git", "dist", ".next", "build", "target", ".turbo", "__pycache__", "node_modules",
};

// The entries of `folder` down to `max_depth`, the folder's own entries being at `depth`; each list
// sorted directories first, then by name as bytes. `relative_path` is taken against `root`.
// Unreadable folders give empty lists and nothing is reported. The walk keeps its own stack, so
// neither depth nor a cycle of links can exhaust the calling thread's stack.
std::vector<FileNode> build_file_tree(const std::filesystem::path& folder,
                                      const std::filesystem::path& root, std::uint64_t depth,
                                      std::uint64_t max_depth);

// The tree below `root_dir` (the working directory when empty); a `max_depth` of 0 counts as 1.
// Fails only when the working directory is needed and cannot be had.
Result<std::vector<FileNode>> list_project_tree(std::string_view root_dir, std::uint64_t max_depth);

// Room for a listing's JSON form, so that it is written into one buffer sized for it up front: a
// large tree's answer runs to tens of megabytes, and growing it step by step copies it again and
// again.
std::size_t json_size_estimate(const std::vector<FileNode>& tree);

// The compact JSON answer of a listing.
std::string tree_json(const std::vector<FileNode>& tree);

}  // namespace kestrawind::project
