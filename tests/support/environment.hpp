#pragma once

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

// The system's error numbers for failures that tests provoke, on the OS under test.
struct OsErrorCodes {
    int missing_folder_on_the_way;  // a file opened below a folder that does not exist
    int folder_read_as_file;        // a folder opened for reading as a file
};
extern const OsErrorCodes kOsErrors;

}  // namespace kestrawind::testing
