/*
 * Reads facts about the running process on POSIX: arguments and executable path through
 * /proc/self, variables through getenv, and the working directory through std::filesystem. A
 * failure becomes nothing or an OsError.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/fs/fs.hpp"
#include "platform/process/process_info.hpp"

namespace kestrawind::platform::process {

std::vector<std::string> command_line() {
    // An unreadable file gives no arguments. Each argument ends in a NUL: for "a\0b\0" the loop
    // takes "a" (0..1), then "b" (2..3), and stops at 4 without adding an empty element.
    std::string all = fs::read_file("/proc/self/cmdline").value_or(std::string());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        // A last argument without its NUL runs to the end of the data.
        if (end == std::string::npos) end = all.size();
        arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return arguments;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

std::optional<std::string> executable_file_name() {
    auto path = executable_path();
    if (!path || !path->has_filename()) return std::nullopt;
    return path->filename().native();
}

fs::FsResult<std::filesystem::path> current_dir() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error) return std::unexpected(fs::OsError::from_errno(error.value()));
    return path;
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

}  // namespace kestrawind::platform::process
