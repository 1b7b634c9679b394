#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdlib>

#include "platform/fs/fs.hpp"
#include "platform/text/wide_windows.hpp"
#include "support/environment.hpp"

namespace kestrawind::testing {

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    // The C library keeps its own copy of the environment beside the system's.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
    auto wide_name = platform::text::to_wide(name);
    if (value) {
        ::SetEnvironmentVariableW(wide_name.c_str(), platform::text::to_wide(*value).c_str());
    } else {
        ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    }
}

void redirect_profile(const std::optional<std::filesystem::path>& folder) {
    platform::fs::override_home_dir(folder);
}

// The C++ library of mingw-w64 makes no links, and the links that wine makes are not followed.
bool make_symlink(const std::filesystem::path&, const std::filesystem::path&) {
    return false;
}

std::ptrdiff_t thread_count() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    std::ptrdiff_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (bool more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

std::optional<unsigned> posix_mode(const std::filesystem::path&) {
    return std::nullopt;
}

// A folder below a file fails on the file itself: creating the missing parents meets it.
const OsErrorCodes kOsErrors{.missing_folder_on_the_way = ERROR_PATH_NOT_FOUND,
                             .folder_opened_as_file = ERROR_ACCESS_DENIED,
                             .file_where_folder_goes = ERROR_ALREADY_EXISTS,
                             .file_where_parent_folder_goes = ERROR_ALREADY_EXISTS};

}  // namespace kestrawind::testing
