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

}  // namespace kestrawind::testing
