#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs/descriptor_posix.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/home_override.hpp"
#include "platform/fs/whole_file.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::platform::fs {

namespace {

// Opens `name` for whole-file work, refusing what is not a regular file. What the path names is
// asked before the open too, so that a device is never opened (opening some has effects of its
// own); the check after the open is what counts, as the path may change in between.
FsResult<FileDescriptor> open_regular(const char* name, int flags) {
    struct stat info {};
    if (::stat(name, &info) == 0) {
        if (auto refused = refusal_for_kind(info.st_mode))
            return std::unexpected(std::move(*refused));
    }
    FileDescriptor fd(::open(name, flags, kNewFileMode));
    if (!fd.valid()) return std::unexpected(OsError::from_errno(errno));
    return fd;
}

// The folder that holds the entry `path` names: "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int FileDescriptor::close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
}

FsResult<void> write_all(int fd, std::string_view content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

std::optional<OsError> refusal_for_kind(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return OsError::from_errno(EISDIR);
    if (S_ISFIFO(mode)) return not_a_regular_file("a FIFO");
    if (S_ISSOCK(mode)) return not_a_regular_file("a socket");
    return not_a_regular_file("a device");
}

FsResult<std::uint64_t> accept_regular_file(const FileDescriptor& fd) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(OsError::from_errno(errno));
    if (auto refused = refusal_for_kind(info.st_mode)) return std::unexpected(std::move(*refused));
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(OsError::from_errno(errno));
    }
    return static_cast<std::uint64_t>(info.st_size);
}

FsResult<std::uint64_t> replace_content(FileDescriptor fd, std::string_view content) {
    if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(OsError::from_errno(errno));
    if (auto written = write_all(fd.get(), content); !written)
        return std::unexpected(written.error());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(OsError::from_errno(errno));
    // What a command answers as written must stand after a power cut, not only in the page cache.
    if (::fsync(fd.get()) != 0) return std::unexpected(OsError::from_errno(errno));
    if (fd.close() != 0) return std::unexpected(OsError::from_errno(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

FsResult<void> flush_folder(const FileDescriptor& folder) {
    // A file system that keeps no folders of its own to flush (some network and user-space ones)
    // refuses with EINVAL: there is nothing more to make durable there.
    if (::fsync(folder.get()) != 0 && errno != EINVAL)
        return std::unexpected(OsError::from_errno(errno));
    return {};
}

FsResult<void> flush_folder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), kOpenFolder));
    if (!fd.valid()) return std::unexpected(OsError::from_errno(errno));
    return flush_folder(fd);
}

std::string system_error_text(int code) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::optional<std::filesystem::path> home_dir() {
    if (auto forced = home_dir_override()) return *forced;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

std::string path_text(const std::filesystem::path& path) {
    return text::to_valid_utf8(path.native());
}

std::optional<std::string> exact_text(std::basic_string_view<NativeName::value_type> name) {
    if (!text::is_valid_utf8(name)) return std::nullopt;
    return std::string(name);
}

std::filesystem::path path_from_text(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

FsResult<std::string> read_file(const std::filesystem::path& path) {
    auto name = system_path(path);
    if (!name) return std::unexpected(std::move(name.error()));
    auto fd = open_regular(*name, kOpenToRead);
    if (!fd) return std::unexpected(std::move(fd.error()));
    auto size = accept_regular_file(*fd);
    if (!size) return std::unexpected(std::move(size.error()));
    return read_opened_file(*size, [&](char* data, std::size_t room) -> FsResult<std::size_t> {
        for (;;) {
            ssize_t got = ::read(fd->get(), data, room);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::unexpected(OsError::from_errno(errno));
        }
    });
}

FsResult<void> write_file(const std::filesystem::path& path, std::string_view content) {
    auto name = system_path(path);
    if (!name) return std::unexpected(std::move(name.error()));
    auto fd = open_regular(*name, kOpenToWrite);
    if (!fd) return std::unexpected(std::move(fd.error()));
    if (auto accepted = accept_regular_file(*fd); !accepted)
        return std::unexpected(accepted.error());
    if (auto replaced = replace_content(std::move(*fd), content); !replaced) {
        return std::unexpected(replaced.error());
    }
    // A link at the end leads to a file whose name exists already, unless it dangles; the folder
    // flushed is the one that holds the name as given.
    return flush_folder(folder_of(path));
}

void FileLock::release() noexcept {
    // Closing the folder's last descriptor releases its flock.
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = kNone;
}

FsResult<FileLock> lock_file(const std::filesystem::path& file) {
    const auto folder = folder_of(file);
    // The folder outlives every replace of the file in it, which a lock on the file would not.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(OsError::from_errno(errno));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        // Network file systems lock only files opened for writing, which a folder cannot be.
        if (error == EBADF || error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) {
            return FileLock();
        }
        return std::unexpected(OsError::from_errno(error));
    }
    const int locked = fd.get();
    fd.release();
    return FileLock(locked);
}

FsResult<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                       std::optional<unsigned> mode) {
    std::optional<mode_t> exact;
    if (mode) {
        exact = static_cast<mode_t>(*mode);
    } else if (struct stat existing{};
               ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        exact = existing.st_mode & 07777;
    }
    auto temporary = path;
    temporary += ".tmp";
    // What a writer that died left behind goes first, whatever its mode.
    ::unlink(temporary.c_str());
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exact.value_or(0666)));
    if (fd.get() < 0) return std::unexpected(OsError::from_errno(errno));
    auto fail_and_remove = [&](int code) -> FsResult<void> {
        ::unlink(temporary.c_str());
        return std::unexpected(OsError::from_errno(code));
    };
    // The umask must not narrow an exact mode; without one, a new file keeps what it gave.
    if (exact && ::fchmod(fd.get(), *exact) != 0) return fail_and_remove(errno);
    if (auto written = write_all(fd.get(), content); !written)
        return fail_and_remove(written.error().code);
    if (::fsync(fd.get()) != 0) return fail_and_remove(errno);
    if (fd.close() != 0) return fail_and_remove(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail_and_remove(errno);
    // Until the folder is flushed, a power cut may undo the rename and bring the old file back.
    return flush_folder(folder_of(path));
}

FsResult<void> create_dir_all(const std::filesystem::path& path) {
    if (path.empty()) return {};
    if (holds_nul(path)) return std::unexpected(OsError::detected(std::string(kPathHoldsNul)));
    auto is_dir = [&] {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        auto parent = path.parent_path();
        if (parent.empty() || parent == path) return std::unexpected(OsError::from_errno(error));
        if (auto created = create_dir_all(parent); !created) return created;
        if (::mkdir(path.c_str(), 0777) == 0) return {};
        error = errno;
    }
    // Another caller may have made it a moment ago; anything else standing there is the
    // mkdir's own error ("File exists" for a plain file, "Not a directory" above it).
    if (is_dir()) return {};
    return std::unexpected(OsError::from_errno(error));
}

std::filesystem::path join(const std::filesystem::path& folder, const std::filesystem::path& name) {
    return folder / name;
}

bool is_absolute(const std::filesystem::path& path) {
    return path.is_absolute();
}

OsError OsError::from_error_code(const std::error_code& error) {
    return from_errno(error.value());
}

}  // namespace kestrawind::platform::fs
