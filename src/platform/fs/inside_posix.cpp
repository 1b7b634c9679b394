// Writing a file inside a folder without ever leaving it. Where the kernel has openat2, its
// RESOLVE_BENEATH does the whole resolution in one step; elsewhere, and to settle what it refuses
// (an absolute link may still lead back inside), the path is walked one component at a time with
// O_NOFOLLOW, each link read and resolved here against the folders entered so far.
#include "platform/fs/inside_posix.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "platform/fs/descriptor_posix.hpp"

namespace kestrawind::platform::fs {

namespace {

namespace stdfs = std::filesystem;

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

std::unexpected<OsError> leads_outside() {
    return std::unexpected(OsError::detected(std::string(kLeadsOutside)));
}

std::unexpected<OsError> system_error(int code) {
    return std::unexpected(OsError::from_errno(code));
}

bool is_link(int folder, const char* name) {
    struct stat info {};
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The refusal for a FIFO, socket or device at `name`, without opening it; nothing for anything
// else (a link is followed, a folder or missing file left to the open).
std::optional<OsError> refusal_for_special_file(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode)) return std::nullopt;
    return refusal_for_kind(info.st_mode);
}

FsResult<std::string> link_target(int folder, const char* name) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
        if (length < 0) return system_error(errno);
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// What is left of the absolute `target` once the components of `folder` are taken off its front;
// nothing when it does not begin with all of them.
std::optional<stdfs::path> below(const stdfs::path& target, const stdfs::path& folder) {
    auto rest = target.begin();
    for (const auto& part : folder) {
        if (part.empty()) continue;
        while (rest != target.end() && rest->empty())
            ++rest;
        if (rest == target.end() || *rest != part) return std::nullopt;
        ++rest;
    }
    stdfs::path remainder;
    for (; rest != target.end(); ++rest)
        remainder /= *rest;
    return remainder;
}

// The resolution of `name` below the folder `base`, one component at a time.
class Walk {
  public:
    Walk(int base, const stdfs::path& folder) : base_(base), folder_(folder) {}

    FsResult<FileDescriptor> open(const stdfs::path& name, int flags) {
        for (const auto& part : name)
            pending_.push_back(part.native());
        if (pending_.empty()) pending_.push_back(".");
        while (!pending_.empty()) {
            std::string part = std::move(pending_.front());
            pending_.pop_front();
            const bool last = pending_.empty();
            if (part == "/") return leads_outside();
            if (part == "..") {
                if (entered_.empty()) return leads_outside();
                entered_.pop_back();
            }
            const bool folder_itself = part.empty() || part == "." || part == "..";
            if (folder_itself && !last) continue;
            const char* entry = folder_itself ? "." : part.c_str();
            if (last) {
                // As for any whole-file write, a FIFO, socket or device is not even opened.
                if (auto refused = refusal_for_special_file(current(), entry))
                    return std::unexpected(*refused);
            }
            // A folder on the way is only entered; the last component is the file itself.
            int fd =
                last ? ::openat(current(), entry, flags | O_NOFOLLOW, kNewFileMode)
                     : ::openat(current(), entry, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && last) return FileDescriptor(fd);
            if (fd >= 0) {
                entered_.emplace_back(fd);
                continue;
            }
            // A link opened without being followed fails, as a folder with ENOTDIR or ELOOP, as the
            // file with ELOOP (with ENOTDIR too when the file must be a folder); one that is no
            // link by now was replaced meanwhile.
            const int error = errno;
            const bool as_folder = !last || (flags & O_DIRECTORY) != 0;
            const bool was_link = error == ELOOP || (as_folder && error == ENOTDIR);
            if (!was_link) return system_error(error);
            auto next = is_link(current(), entry) ? follow(part) : again(part, error);
            if (!next) return std::unexpected(next.error());
        }
        return system_error(ENOENT);  // not reached: the last component always opens or fails
    }

  private:
    int current() const { return entered_.empty() ? base_ : entered_.back().get(); }

    // Resolves `name` afresh, when it changed while it was being resolved; `error` is what the
    // system said when it was met. Counted like a link, so that a name changing without end
    // cannot hold the walk.
    FsResult<void> again(const std::string& name, int error) {
        if (error == ENOTDIR) return system_error(error);  // a plain file where a folder must be
        if (++links_ > kMaxLinks) return system_error(ELOOP);
        pending_.push_front(name);
        return {};
    }

    // Puts the target of the link `name` in the current folder in its place.
    FsResult<void> follow(const std::string& name) {
        if (++links_ > kMaxLinks) return system_error(ELOOP);
        auto target = link_target(current(), name.c_str());
        if (!target && target.error().code == EINVAL) return again(name, ELOOP);
        if (!target) return std::unexpected(target.error());
        if (target->empty()) return system_error(ENOENT);
        stdfs::path path(std::move(*target));
        if (path.is_absolute()) {
            // Inside only when it runs through the folder's own real path; it is then resolved from
            // the folder already open, never through the path again.
            auto rest = real_folder() ? below(path, *real_folder_) : std::nullopt;
            if (!rest) return leads_outside();
            entered_.clear();
            path = std::move(*rest);
            if (path.empty()) path = ".";
        }
        std::vector<std::string> parts;
        for (const auto& part : path)
            parts.push_back(part.native());
        pending_.insert(pending_.begin(), parts.begin(), parts.end());
        return {};
    }

    bool real_folder() {
        if (real_folder_) return !real_folder_->empty();
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder_.c_str(), nullptr),
                                                         &std::free);
        real_folder_ = real ? stdfs::path(real.get()) : stdfs::path();
        return !real_folder_->empty();
    }

    int base_;
    const stdfs::path& folder_;
    std::optional<stdfs::path> real_folder_;
    std::vector<FileDescriptor> entered_;  // folders entered below `base_`, innermost last
    std::deque<std::string> pending_;      // components still to resolve
    int links_ = 0;
};

// The kernel's own resolution beneath `base`; nothing when it cannot settle the case (no openat2,
// or a refusal the walk must look at).
std::optional<FsResult<FileDescriptor>> open_beneath(int base, const stdfs::path& name, int flags) {
    static std::atomic<bool> unavailable{false};
    if (unavailable.load(std::memory_order_relaxed)) return std::nullopt;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? kNewFileMode : 0;  // refused with any other open
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* relative = name.empty() ? "." : name.c_str();
    for (;;) {
        long fd = ::syscall(SYS_openat2, base, relative, &how, sizeof how);
        if (fd >= 0) return FileDescriptor(static_cast<int>(fd));
        switch (errno) {
            case EINTR:
                continue;
            case ENOSYS:
                unavailable.store(true, std::memory_order_relaxed);
                return std::nullopt;
            // Refused by a sandbox, a kernel that knows no such flag, a race the kernel would not
            // settle, an escape that may be an absolute link back inside, or a FIFO or socket met
            // at the end: the walk decides, and names what it met.
            case ENXIO:
            case EPERM:
            case EINVAL:
            case E2BIG:
            case EAGAIN:
            case EXDEV:
                return std::nullopt;
            default:
                return system_error(errno);
        }
    }
}

FsResult<std::uint64_t> write_inside(const stdfs::path& folder, const stdfs::path& name,
                                     std::string_view content, bool kernel_first) {
    auto folder_name = system_path(folder);
    if (!folder_name) return std::unexpected(std::move(folder_name.error()));
    if (holds_nul(name)) return std::unexpected(OsError::detected(std::string(kPathHoldsNul)));
    if (name.has_root_directory()) return leads_outside();
    FileDescriptor base(::open(*folder_name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid()) return system_error(errno);

    auto open = [&](const stdfs::path& relative, int flags) {
        std::optional<FsResult<FileDescriptor>> opened;
        if (kernel_first) opened = open_beneath(base.get(), relative, flags);
        if (!opened) opened = Walk(base.get(), folder).open(relative, flags);
        return std::move(*opened);
    };
    auto fd = open(name, kOpenToWrite);
    if (!fd) return std::unexpected(std::move(fd.error()));
    if (auto accepted = accept_regular_file(*fd); !accepted)
        return std::unexpected(accepted.error());
    auto size = replace_content(std::move(*fd), content);
    if (!size) return size;
    // The folder that holds the name, reached the way the file was. A link at the end leads to a
    // file whose name exists already, unless it dangles.
    auto holder = open(name.parent_path(), kOpenFolder);
    if (!holder) return std::unexpected(std::move(holder.error()));
    if (auto flushed = flush_folder(*holder); !flushed) return std::unexpected(flushed.error());
    return size;
}

}  // namespace

FsResult<std::uint64_t> write_file_inside(const stdfs::path& folder, const stdfs::path& name,
                                          std::string_view content) {
    return write_inside(folder, name, content, true);
}

FsResult<std::uint64_t> write_file_inside_by_walk(const stdfs::path& folder,
                                                  const stdfs::path& name,
                                                  std::string_view content) {
    return write_inside(folder, name, content, false);
}

}  // namespace kestrawind::platform::fs
