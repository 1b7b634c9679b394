/*
 * POSIX side of the test environment helpers: variables go straight to the C library's
 * environment, profile redirection does nothing, links come from std::filesystem, threads are
 * counted from the process's task folder, and modes come from stat.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "support/environment.hpp"

namespace kestrawind::testing {

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

void redirect_profile(const std::optional<std::filesystem::path>&) {}

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    // A missing target is not a folder, so it gets a plain link; either creation throws
    // filesystem_error when it fails.
    if (std::filesystem::is_directory(target)) {
        std::filesystem::create_directory_symlink(target, link);
    } else {
        std::filesystem::create_symlink(target, link);
    }
    return true;
}

std::ptrdiff_t thread_count() {
    // Counts the entries under /proc/self/task, one for each thread of this process.
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
}

std::optional<unsigned> posix_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::filesystem::filesystem_error("stat", path,
                                                std::error_code(errno, std::generic_category()));
    return static_cast<unsigned>(info.st_mode);
}

const OsErrorCodes kOsErrors{.missing_folder_on_the_way = ENOENT,
                             .folder_opened_as_file = EISDIR,
                             .file_where_folder_goes = EEXIST,
                             .file_where_parent_folder_goes = ENOTDIR};

}  // namespace kestrawind::testing
