#include <windows.h>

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

}  // namespace kestrawind::testing
