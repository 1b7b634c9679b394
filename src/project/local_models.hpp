#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kestrawind::project {

inline constexpr std::string_view kNoHomeForModels = "Unable to locate user home directory";

// A model file counts only when it is strictly larger than this (50 MiB).
inline constexpr std::uint64_t kModelSizeThreshold = 52'428'800;

// The model a file name names, from its lower-cased form: the first mark found decides.
// Empty when the name holds no mark.
std::string_view model_name_for(std::string_view lower_case_file_name);

// The model names of the large files directly in `~/.kestrawind/models`, in listing order, with
// adjacent repeats removed. A missing or unreadable folder gives the empty list.
Result<std::vector<std::string>> check_local_models();

}  // namespace kestrawind::project
