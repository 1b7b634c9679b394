#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs/fs.hpp"

// What the POSIX files of the platform layer share: an owned descriptor, and whole-file work on
// one.
namespace kestrawind::platform::fs {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now, reporting the error a deferred write may surface at close.
    int close();
    // Closes now, if open, ignoring any error.
    void reset();

  private:
    int fd_;
};

// Flags of the opens that whole-file work makes: never blocking (a FIFO would wait for its other
// end), never taking a terminal as the process's own. A write opens without truncating: the file
// is emptied once it is known to be a regular file.
inline constexpr int kOpenToRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
inline constexpr int kOpenToWrite = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
inline constexpr mode_t kNewFileMode = 0666;
// A folder is flushed through a descriptor of its own, opened to read.
inline constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

FsResult<void> write_all(int fd, std::string_view content);

// Why a file of kind `mode` is not read or written whole: nothing for a regular file; the
// system's error for a folder; a short reason for a FIFO, socket or device.
std::optional<OsError> refusal_for_kind(mode_t mode);

// Takes `fd`, opened without blocking, for whole-file work: refuses what is not a regular file
// and sets it back to blocking. Answers the file's reported length.
FsResult<std::uint64_t> accept_regular_file(const FileDescriptor& fd);

// Empties the regular file `fd` (from `accept_regular_file`), writes `content` whole, flushes it
// to the disk, closes it and answers its length afterwards.
FsResult<std::uint64_t> replace_content(FileDescriptor fd, std::string_view content);

// Flushes a folder to the disk, so that the names in it stand after a power cut: neither a
// file's own flush nor a rename promises that of the name in its folder. `folder` is open as
// `kOpenFolder` opens it.
FsResult<void> flush_folder(const FileDescriptor& folder);
FsResult<void> flush_folder(const std::filesystem::path& folder);

}  // namespace kestrawind::platform::fs
