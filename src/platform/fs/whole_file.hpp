#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs/fs.hpp"

// What both systems' whole-file reads and writes share.
namespace kestrawind::platform::fs {

// The refusal of something that is not a regular file: "the path names `kind`, not a regular file".
OsError not_a_regular_file(std::string_view kind);

// One read of the system into `data`, at most `room` bytes: how many it placed (none at the end of
// the file), or the system's error.
using ReadSome = std::function<FsResult<std::size_t>(char* data, std::size_t room)>;

// Reads an opened file whole: no more than `size` bytes when it reports a length, so that a file
// growing meanwhile is read as it was when opened; a file that reports none (a pseudo-file of the
// system) to its end, up to `kUnsizedLimit`. A buffer that cannot be had fails with
// `kOutOfMemory`.
FsResult<std::string> read_opened_file(std::uint64_t size, const ReadSome& read_some);

}  // namespace kestrawind::platform::fs
