#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/fs/fs.hpp"

namespace kestrawind::platform::fs {

// `write_file_inside` as it runs where the kernel cannot resolve a path beneath a folder itself:
// component by component, no link followed by the system. Tests run it on every kernel.
FsResult<std::uint64_t> write_file_inside_by_walk(const std::filesystem::path& folder,
                                                  const std::filesystem::path& name,
                                                  std::string_view content);

}  // namespace kestrawind::platform::fs
