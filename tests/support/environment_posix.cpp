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

}  // namespace kestrawind::testing
