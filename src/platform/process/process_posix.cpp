#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/descriptor_posix.hpp"
#include "platform/process/capture.hpp"
#include "platform/process/process.hpp"
#include "platform/process/process_info.hpp"

extern char** environ;

namespace kestrawind::platform::process {

namespace {

using fs::FsResult;
using fs::OsError;
using Fd = fs::FileDescriptor;

constexpr int kPipeSize = 1024 * 1024;

std::unexpected<OsError> os_error(int code) {
    return std::unexpected(OsError::from_errno(code));
}

// Both ends close on exec, so a program that another thread starts meanwhile never inherits
// them (an inherited write end would keep our reader waiting for that program's end).
FsResult<void> make_pipe(Fd& read_end, Fd& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return os_error(errno);
    read_end = Fd(ends[0]);
    write_end = Fd(ends[1]);
    return {};
}

// The argument vector `execve` takes; the strings stay owned by `command`.
struct ArgumentVector {
    std::vector<char*> pointers;
};

FsResult<ArgumentVector> argument_vector(const Command& command) {
    auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (has_nul(command.program) || std::ranges::any_of(command.arguments, has_nul)) {
        return os_error(EINVAL);
    }
    ArgumentVector argv;
    argv.pointers.reserve(command.arguments.size() + 2);
    argv.pointers.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments) {
        argv.pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.pointers.push_back(nullptr);
    return argv;
}

// The program's full path, made absolute so that a working directory cannot change what it names.
FsResult<std::filesystem::path> program_path(const Command& command) {
    auto path = resolve_program(command.program);
    if (!path) return path;
    std::error_code error;
    auto absolute = std::filesystem::absolute(*path, error);
    if (error) return os_error(error.value());
    return absolute;
}

std::int32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// A started child, owned until it has been waited for. A capture that ends early, by an error or
// an exception, kills the child and reaps it here: no run leaves a zombie or a process of its own
// behind.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        wait_for(pid_);
    }

    // The wait status once the child has ended.
    FsResult<int> wait() {
        int status = wait_for(pid_);
        int error = errno;
        pid_ = -1;
        if (status < 0) return os_error(error);
        return status;
    }

  private:
    pid_t pid_;
};

// Reads what is there into `output`. False at the end of the stream.
FsResult<bool> read_some(int fd, BoundedOutput& output) {
    for (;;) {
        int error = 0;
        ssize_t got = output.read_with([&](char* data, std::size_t size) {
            ssize_t count = ::read(fd, data, size);
            if (count < 0) error = errno;
            return count;
        });
        if (got > 0) return true;
        if (got == 0) return false;
        if (error == EINTR) continue;
        if (error == EAGAIN) return true;
        return os_error(error);
    }
}

FsResult<void> drain(Fd& out_fd, BoundedOutput& out, Fd& err_fd, BoundedOutput& err) {
    while (out_fd.get() >= 0 || err_fd.get() >= 0) {
        pollfd fds[2] = {{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        const std::pair<Fd*, BoundedOutput*> streams[2] = {{&out_fd, &out}, {&err_fd, &err}};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            auto more = read_some(streams[i].first->get(), *streams[i].second);
            if (!more) return std::unexpected(more.error());
            if (!*more) streams[i].first->reset();
        }
    }
    return {};
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The child starts with no blocked signal and with SIGPIPE at its default, whatever threads of
// ours block or ignore: a shell pipeline relies on that.
void reset_signals(posix_spawnattr_t& attributes) {
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Reports `code` through the pipe and ends the forked process. Async-signal-safe.
[[noreturn]] void report_and_exit(int pipe_end, int code) {
    while (::write(pipe_end, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

}  // namespace

// A large buffer is backed by huge pages where the system offers them: faulting in tens of
// megabytes page by page costs more than the pipe itself. The hint is given before the old
// content is copied over, so that the copy already lands in huge pages.
void grow_buffer(std::string& buffer, std::size_t capacity) {
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::size_t kHugeWorthIt = 4 * 1024 * 1024;
    if (capacity < kHugeWorthIt) {
        buffer.reserve(capacity);
        return;
    }
    std::string bigger;
    bigger.reserve(capacity);
    auto begin = (reinterpret_cast<std::uintptr_t>(bigger.data()) + kPage - 1) & ~(kPage - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(bigger.data()) + bigger.capacity()) & ~(kPage - 1);
    // Only a hint: refused or not, the buffer works the same.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    bigger.append(buffer);
    buffer.swap(bigger);
}

std::string program_file_name(std::string_view name) {
    return std::string(name);
}

std::vector<std::filesystem::path> program_search_folders() {
    std::vector<std::filesystem::path> folders;
    if (auto own = executable_path(); own && own->has_parent_path()) {
        folders.push_back(own->parent_path());
    }
    if (auto path = environment_variable("PATH")) {
        auto listed = split_search_path(*path, ':');
        folders.insert(folders.end(), listed.begin(), listed.end());
    }
    return folders;
}

bool is_program_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

CommandInterpreter command_interpreter() {
    return {"sh", "-c"};
}

std::string_view python_program() {
    return "python3";
}

FsResult<CapturedRun> run_captured(const Command& command, std::size_t keep_per_stream) {
    auto argv = argument_vector(command);
    if (!argv) return std::unexpected(argv.error());
    if (command.working_dir && command.working_dir->native().find('\0') != std::string::npos) {
        return os_error(EINVAL);
    }
    auto path = program_path(command);
    if (!path) return std::unexpected(path.error());

    Fd out_read, out_write, err_read, err_write;
    if (auto made = make_pipe(out_read, out_write); !made) return std::unexpected(made.error());
    if (auto made = make_pipe(err_read, err_write); !made) return std::unexpected(made.error());
    // Larger pipes mean fewer wake-ups for a program that writes a lot; a refusal changes nothing.
    (void)::fcntl(out_read.get(), F_SETPIPE_SZ, kPipeSize);
    (void)::fcntl(err_read.get(), F_SETPIPE_SZ, kPipeSize);

    SpawnSetup setup;
    auto& actions = setup.actions;
    int refused = 0;
    if (command.working_dir) {
        refused = posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());
    }
    if (refused == 0) {
        refused =
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (refused == 0) {
        refused = posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    }
    if (refused == 0) {
        refused = posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
    }
    // Only the three standard streams: whatever else is open in our process (a library's
    // descriptor opened without close-on-exec) stays ours.
    if (refused == 0) {
        refused = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
    if (refused != 0) return os_error(refused);
    reset_signals(setup.attributes);

    pid_t pid = 0;
    int failed = ::posix_spawn(&pid, path->c_str(), &actions, &setup.attributes,
                               argv->pointers.data(), environ);
    out_write.reset();
    err_write.reset();
    if (failed != 0) return os_error(failed);
    Child child(pid);

    BoundedOutput out(keep_per_stream), err(keep_per_stream);
    auto drained = without_exceptions([&] { return drain(out_read, out, err_read, err); });
    if (!drained) return std::unexpected(drained.error());
    auto status = child.wait();
    if (!status) return std::unexpected(status.error());

    CapturedRun run;
    run.standard_output = out.take();
    run.standard_error = err.take();
    run.exit_code = exit_code_of(*status);
    return run;
}

FsResult<void> spawn_detached(const Command& command) {
    auto argv = argument_vector(command);
    if (!argv) return std::unexpected(argv.error());
    std::string working_dir = command.working_dir ? command.working_dir->native() : std::string();
    if (working_dir.find('\0') != std::string::npos) return os_error(EINVAL);
    auto path = program_path(command);
    if (!path) return std::unexpected(path.error());
    const char* program = path->c_str();
    const char* directory = command.working_dir ? working_dir.c_str() : nullptr;
    char** arguments = argv->pointers.data();

    // The program is started by a short-lived middle process that ends at once, so the program is
    // handed to the system's reaper and never becomes a zombie of ours. Its start failure comes
    // back through a pipe that closes on a successful exec. Only async-signal-safe calls happen
    // after the fork, and `_Fork` runs no fork handlers: other threads may hold locks that the
    // copies would never see released. Everything is prepared above.
    Fd report_read, report_write;
    if (auto made = make_pipe(report_read, report_write); !made)
        return std::unexpected(made.error());
    pid_t middle = ::_Fork();
    if (middle < 0) return os_error(errno);
    if (middle == 0) {
        ::close(report_read.get());
        pid_t started = ::_Fork();
        if (started < 0) report_and_exit(report_write.get(), errno);
        if (started == 0) {
            ::setsid();
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction default_action {};
            default_action.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &default_action, nullptr);
            // Only the three standard streams go on to the program. The report pipe moves to the
            // first descriptor above them (still closing on exec), and everything past it closes.
            int report = report_write.get();
            if (report != STDERR_FILENO + 1) {
                if (::dup3(report, STDERR_FILENO + 1, O_CLOEXEC) < 0) {
                    report_and_exit(report, errno);
                }
                report = STDERR_FILENO + 1;
            }
            ::closefrom(report + 1);
            if (directory != nullptr && ::chdir(directory) != 0) report_and_exit(report, errno);
            ::execve(program, arguments, environ);
            report_and_exit(report, errno);
        }
        ::_exit(0);
    }
    report_write.reset();
    wait_for(middle);  // ECHILD when SIGCHLD is ignored: the middle process is gone either way.

    int code = 0;
    ssize_t got;
    while ((got = ::read(report_read.get(), &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof code)) return os_error(code);
    return {};
}

}  // namespace kestrawind::platform::process
