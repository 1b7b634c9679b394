#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs/os_error.hpp"

namespace kestrawind::platform::fs {

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// What this layer refuses on its own, before or instead of the system: a path that holds a NUL
// (the system would end it there and reach another file than the one named), a name that leads
// out of the folder it must stay in, and a buffer that cannot be had.
inline constexpr std::string_view kPathHoldsNul = "the path contains a NUL character";
inline constexpr std::string_view kLeadsOutside = "the name leads outside the folder";
inline constexpr std::string_view kOutOfMemory = "out of memory";

// A file that reports no length (the system's own pseudo-files) is read only up to this many bytes:
// some, like a process's page map, have no end. One that holds more is refused with
// `kLargerThanUnsizedLimit`.
inline constexpr std::uint64_t kUnsizedLimit = std::uint64_t{256} << 20;
inline constexpr std::string_view kLargerThanUnsizedLimit =
    "the file reports no length and is larger than 256 MiB";

// The error of memory that could not be had, whichever layer found it.
inline OsError out_of_memory() {
    return OsError::detected(std::string(kOutOfMemory));
}

// Whether `path` holds a NUL character anywhere. Every function here that hands a path to the
// system refuses such a path with `kPathHoldsNul` first; code that queries the system by other
// means (the standard library's file functions) asks this before it does.
bool holds_nul(const std::filesystem::path& path);

// `path` in the form the system's calls take, or `kPathHoldsNul`.
FsResult<const std::filesystem::path::value_type*> system_path(const std::filesystem::path& path);

// The system's message for an error number, then " (os error N)".
std::string system_error_text(int code);

// The user's profile folder, or nothing when the system cannot tell.
std::optional<std::filesystem::path> home_dir();

// Makes `home_dir` answer `folder` (an empty path: no profile folder) for the rest of the process,
// or the system's answer again after nullopt. For tests: Windows reports the profile folder
// whatever the environment says, so a test cannot move it the way it moves HOME.
void override_home_dir(std::optional<std::filesystem::path> folder);

// A path as text, every part that is not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A name as the system holds it (a path, or a part of one).
using NativeName = std::filesystem::path::string_type;

// `name` as text when every unit of it forms a character (no invalid UTF-8 on POSIX, no unpaired
// surrogate on Windows); nothing otherwise.
std::optional<std::string> exact_text(std::basic_string_view<NativeName::value_type> name);

// `path_text` with every native separator turned into "/" (on POSIX nothing changes: a
// backslash there is part of a file name).
std::string path_text_forward(const std::filesystem::path& path);

// `text` with every native separator turned into "/".
std::string forward_slashes(std::string text);

// A path from UTF-8 text, as the platform's own path type holds it.
std::filesystem::path path_from_text(std::string_view utf8);

// `folder` joined with `name` by the platform's own rules. On Windows: a separator goes between
// them unless `folder` is empty, ends in a separator or is a bare drive ("C:"); a `name` that is
// absolute (a drive and a root, or a network, device or verbatim path) or names a drive replaces
// `folder`; a `name` with a root but no drive keeps only `folder`'s drive or share. On POSIX this
// is `folder / name`. (The standard library's Windows join knows no network paths.)
std::filesystem::path join(const std::filesystem::path& folder, const std::filesystem::path& name);

// Whether `path` stands on its own, whatever the current folder: on Windows a drive, a colon and
// a separator at its start, or a network, device or verbatim path; on POSIX a leading "/".
bool is_absolute(const std::filesystem::path& path);

// `folder` joined with `name` by the platform's join, for names that outside input chooses: a name
// that holds a NUL, is absolute, rooted or names a drive, or whose ".." components lead out of
// `folder`, is refused with a short reason (`kPathHoldsNul`, "the name is an absolute path",
// `kLeadsOutside`). Sub-folders inside `folder` are fine; nothing is created or resolved on disk,
// so links are not seen here: `write_file_inside` is what keeps a write inside.
std::expected<std::filesystem::path, std::string> join_inside(const std::filesystem::path& folder,
                                                              std::string_view name);

// Reading and writing whole files take regular files only. The file is opened without blocking
// and what was opened (links followed) is checked, so that a FIFO, socket or device is refused at
// once with a short reason ("the path names a FIFO, not a regular file") rather than waited on,
// read without end or written into; a folder gives the system's own error for it.

// Whole-file reading: the bytes, or the system's error. The buffer is sized from the opened file's
// length and the read takes no more than that, so a file that grows meanwhile is read as it was
// when opened; a file that reports no length (the system's own pseudo-files) is read to its end,
// up to `kUnsizedLimit`. A buffer that cannot be had fails with `kOutOfMemory`.
FsResult<std::string> read_file(const std::filesystem::path& path);

// Whole-file reading as text: invalid UTF-8 fails with `kInvalidUtf8`.
FsResult<std::string> read_text_file(const std::filesystem::path& path);

// Creates or truncates `path` and writes `content` whole. The file is flushed to the disk before
// this returns, with its name in its folder (POSIX: the folder is flushed too), so that what it
// wrote stands after a power cut.
FsResult<void> write_file(const std::filesystem::path& path, std::string_view content);

// Creates or truncates the file that the relative path `name` names inside `folder`, writes
// `content` whole, flushes it as `write_file` does and answers the file's length afterwards. The
// write never leaves `folder`: links on the way and at the end are followed only while they stay
// inside it, and one that leads out (like a ".." above `folder`, an absolute name or a link to an
// absolute path) fails with `kLeadsOutside` before anything is written anywhere. The check and the
// open are one step, so a link swapped in meanwhile cannot redirect the write.
FsResult<std::uint64_t> write_file_inside(const std::filesystem::path& folder,
                                          const std::filesystem::path& name,
                                          std::string_view content);

// The right to read or rewrite one file, held by one thread of one process at a time on this
// machine until the object is destroyed, on the thread that took it. It is taken on the folder
// that holds the file (POSIX: flock on the folder; Windows: a mutex named after the folder's
// identity), so it adds no file beside the file and lasts through `replace_file_atomically`.
// Taking it waits for the holder; a holder that dies releases it. The folder must exist: a
// missing one fails as a write below it would. Where the file system cannot lock a folder (a
// network file system, for one), the lock holds nothing and only the caller's own turns remain.
class FileLock {
  public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            release();
            native_ = std::exchange(other.native_, kNone);
        }
        return *this;
    }
    ~FileLock() { release(); }

  private:
    friend FsResult<FileLock> lock_file(const std::filesystem::path& file);
    static constexpr std::intptr_t kNone = -1;
    explicit FileLock(std::intptr_t native) : native_(native) {}
    void release() noexcept;

    std::intptr_t native_ = kNone;
};

FsResult<FileLock> lock_file(const std::filesystem::path& file);

// Replaces `path` with `content` so that a reader sees the old or the new file, never a part:
// the temporary file `path` + ".tmp" is written, flushed and renamed over `path`, and the rename
// is on the disk when this returns (POSIX: the folder is flushed after it). The caller holds
// `lock_file(path)`: under it one fixed name serves every writer, and the temporary that a writer
// which died left behind is removed by the next write.
// Modes (POSIX permission bits): without `mode` a new file gets what the umask gives an ordinary
// new file and an existing file keeps its own; with `mode` the file has exactly that mode
// afterwards, and so has the temporary from its creation on. Windows files take the access
// rules of their folder.
FsResult<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                       std::optional<unsigned> mode = std::nullopt);

// Creates `path` and every missing parent, the outermost first. A folder that exists counts as
// created, also one another caller made a moment before; anything else standing at one of the
// paths fails with the system's error for it.
FsResult<void> create_dir_all(const std::filesystem::path& path);

}  // namespace kestrawind::platform::fs
