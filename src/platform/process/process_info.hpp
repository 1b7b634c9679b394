#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/fs.hpp"

namespace kestrawind::platform::process {

// The process's command-line arguments as the system holds them (bytes on POSIX, UTF-8 from the
// wide form on Windows), the program's own path as element 0.
std::vector<std::string> command_line();

// One environment variable as the system holds it, or nothing when it is not set (on Windows also
// when its value is not valid UTF-16 and so cannot be read as text).
std::optional<std::string> environment_variable(const char* name);

// The running executable's full path.
std::optional<std::filesystem::path> executable_path();

// The last component of the executable's path, as the system holds it (on Windows: nothing when
// it is not valid UTF-16).
std::optional<std::string> executable_file_name();

// The process's working directory, or the system's error when it cannot be read (it was removed,
// or a folder on the way may no longer be searched).
fs::FsResult<std::filesystem::path> current_dir();

// The operating system's number for this process.
unsigned long process_id();

}  // namespace kestrawind::platform::process
