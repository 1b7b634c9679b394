#include <cerrno>
#include <cstdlib>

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
    if (std::filesystem::is_directory(target)) {
        std::filesystem::create_directory_symlink(target, link);
    } else {
        std::filesystem::create_symlink(target, link);
    }
    return true;
}

const OsErrorCodes kOsErrors{.missing_folder_on_the_way = ENOENT, .folder_read_as_file = EISDIR};

}  // namespace kestrawind::testing
