#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/fs/fs.hpp"

// What the Windows files of the platform layer share: an owned handle, and whole-file work on one.
namespace kestrawind::platform::fs {

// A handle that `Close` closes with the object: CloseHandle's by default, FindClose's for a search
// of FindFirstFileExW.
template <BOOL(WINAPI* Close)(HANDLE)>
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    bool close() {
        bool closed = Close(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

    // Closes now, if open, ignoring any error.
    void reset() {
        if (valid()) Close(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

using Handle = OwnedHandle<::CloseHandle>;

inline OsError last_error() {
    return {static_cast<int>(::GetLastError()), {}};
}

// Readers share delete access so that an atomic replace can rename over a file being read.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FsResult<void> write_all(HANDLE file, std::string_view content);

// Takes an opened `file` for whole-file work: refuses a pipe or device with a short reason and
// answers the file's length.
FsResult<std::uint64_t> accept_regular_file(const Handle& file);

// Empties the regular file `file` (from `accept_regular_file`), writes `content` whole, flushes
// it to the disk, closes it and answers its length afterwards.
FsResult<std::uint64_t> replace_content(Handle file, std::string_view content);

}  // namespace kestrawind::platform::fs
