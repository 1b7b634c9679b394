#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrawind::testing {

// Sets (or, with nullopt, removes) an environment variable of this process, where both the C
// library and the system read it.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// Points this process's profile folder at `folder` where the system does not take it from HOME
// (Windows); nullopt gives the system's folder back. Nothing on POSIX.
void redirect_profile(const std::optional<std::filesystem::path>& folder);

// Makes `link` a symbolic link to `target` (a folder link when `target` is a folder). False where
// the build cannot make links that the system follows (the Windows build under wine), so that a
// test leaves that case out; on POSIX a failure throws.
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

// The number of threads this process runs now.
std::ptrdiff_t thread_count();

// The permission bits of `path` (links followed) where files have them (POSIX); nothing on Windows.
std::optional<unsigned> posix_mode(const std::filesystem::path& path);

// The system's error numbers for failures that tests provoke, on the OS under test.
struct OsErrorCodes {
    int missing_folder_on_the_way;      // a file opened below a folder that does not exist
    int folder_opened_as_file;          // a folder opened as a file, to read or to write
    int file_where_folder_goes;         // a folder created where a file stands
    int file_where_parent_folder_goes;  // a folder created below a file
};
extern const OsErrorCodes kOsErrors;

}  // namespace kestrawind::testing
