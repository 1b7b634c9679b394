#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/fs/home_override.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::platform::fs {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    void release() { fd_ = -1; }
    // Closes now, reporting the error a deferred write may surface at close.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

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

}  // namespace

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

std::string path_text(const std::filesystem::path& path) { return text::to_valid_utf8(path.native()); }

std::filesystem::path path_from_text(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

FsResult<std::string> read_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(OsError::from_errno(errno));
    struct stat info {};
    std::string content;
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
    char chunk[65536];
    for (;;) {
        // Read straight into the string's spare room when there is enough of it.
        std::size_t spare = content.capacity() - content.size();
        ssize_t got;
        if (spare >= sizeof chunk) {
            std::size_t old = content.size();
            content.resize(content.capacity());
            got = ::read(fd.get(), content.data() + old, spare);
            content.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
        } else {
            got = ::read(fd.get(), chunk, sizeof chunk);
            if (got > 0) content.append(chunk, static_cast<std::size_t>(got));
        }
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(OsError::from_errno(errno));
        }
    }
    return content;
}

FsResult<std::string> read_text_file(const std::filesystem::path& path) {
    auto content = read_file(path);
    if (!content) return content;
    if (!text::is_valid_utf8(*content)) return std::unexpected(OsError::detected(std::string(kInvalidUtf8)));
    return content;
}

FsResult<void> write_file(const std::filesystem::path& path, std::string_view content) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(OsError::from_errno(errno));
    if (auto written = write_all(fd.get(), content); !written) return written;
    if (fd.close() != 0) return std::unexpected(OsError::from_errno(errno));
    return {};
}

void FileLock::release() noexcept {
    // Closing the folder's last descriptor releases its flock.
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = kNone;
}

FsResult<FileLock> lock_file(const std::filesystem::path& file) {
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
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
    if (auto written = write_all(fd.get(), content); !written) return fail_and_remove(written.error().code);
    if (::fsync(fd.get()) != 0) return fail_and_remove(errno);
    if (fd.close() != 0) return fail_and_remove(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail_and_remove(errno);
    return {};
}

FsResult<void> create_dir_all(const std::filesystem::path& path) {
    if (path.empty()) return {};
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

bool is_absolute(const std::filesystem::path& path) { return path.is_absolute(); }

OsError OsError::from_error_code(const std::error_code& error) {
    return from_errno(error.value());
}

}  // namespace kestrawind::platform::fs
