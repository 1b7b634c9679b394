#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrawind::project {

inline constexpr std::string_view kFileDoesNotExist = "File does not exist: ";
inline constexpr std::string_view kFailedToReadFile = "Failed to read file: ";
inline constexpr std::string_view kFailedToCreateDirectories = "Failed to create directories: ";
inline constexpr std::string_view kFailedToWriteFile = "Failed to write file: ";

// The file both commands work on: an absolute `file_path` alone; otherwise `root_dir` (the working
// directory when empty) joined with it by the platform's join, nothing normalised. Editing any file
// the user's project names is the job here, so the result is deliberately not confined to the root.
Result<std::filesystem::path> project_target_path(std::string_view root_dir,
                                                  std::string_view file_path);

// The whole text of the file, a byte-order mark included.
Result<std::string> read_project_file(std::string_view root_dir, std::string_view file_path);

// Stores `content` as the file, creating the folders that lead to it; answers the path written,
// native separators as "/".
Result<std::string> write_project_file(std::string_view root_dir, std::string_view file_path,
                                       std::string_view content);

}  // namespace kestrawind::project
