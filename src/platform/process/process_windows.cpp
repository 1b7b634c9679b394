#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwctype>
#include <mutex>
#include <thread>

#include "platform/fs/handle_windows.hpp"
#include "platform/process/capture.hpp"
#include "platform/process/process.hpp"
#include "platform/process/process_info.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::platform::process {

namespace {

using fs::FsResult;
using fs::Handle;
using fs::OsError;

constexpr DWORD kNoWindow = 0x08000000;  // CREATE_NO_WINDOW

std::unexpected<OsError> last_error() {
    return std::unexpected(OsError{static_cast<int>(::GetLastError()), {}});
}
std::unexpected<OsError> os_error(DWORD code) {
    return std::unexpected(OsError{static_cast<int>(code), {}});
}

// Handles a child is to inherit are made inheritable only while this is held, from their creation
// to the end of CreateProcessW, so that a program that another thread starts meanwhile never gets
// them (an inherited pipe end would keep our reader waiting for that program's end).
std::mutex& spawn_lock() {
    static std::mutex lock;
    return lock;
}

// An inheritable copy of `handle`, or an invalid one when `handle` is no handle.
FsResult<void> inheritable_copy(HANDLE handle, Handle& copy) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &duplicate, 0,
                           TRUE, DUPLICATE_SAME_ACCESS)) {
        return last_error();
    }
    copy = Handle(duplicate);
    return {};
}

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// The parts CreateProcessW takes, in UTF-16: the program's full path and the whole command line.
struct Launch {
    std::wstring application;
    std::wstring command_line;
    std::wstring working_dir;
};

FsResult<Launch> prepare(const Command& command) {
    if (holds_nul(command.program) || std::ranges::any_of(command.arguments, holds_nul)) {
        return os_error(ERROR_INVALID_PARAMETER);
    }
    Launch launch;
    if (command.working_dir) {
        launch.working_dir = command.working_dir->native();
        if (launch.working_dir.find(L'\0') != std::wstring::npos)
            return os_error(ERROR_INVALID_PARAMETER);
    }
    auto path = resolve_program(command.program);
    if (!path) return std::unexpected(path.error());
    launch.application = path->native();
    launch.command_line = text::to_wide(windows_command_line(command.program, command.arguments));
    return launch;
}

// The handles a child inherits, and nothing else: the system gets them as an explicit list, so
// that an inheritable handle of ours that is not on it (a library's, or one that another thread
// is about to hand to its own child) stays ours.
class InheritedHandles {
  public:
    InheritedHandles() = default;
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (initialized_) ::DeleteProcThreadAttributeList(list());
    }

    FsResult<void> set(std::vector<HANDLE> handles) {
        handles_ = std::move(handles);
        if (handles_.empty()) return {};
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!::InitializeProcThreadAttributeList(attributes(), 1, 0, &size)) return last_error();
        initialized_ = true;
        if (!::UpdateProcThreadAttribute(attributes(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                         nullptr)) {
            return last_error();
        }
        return {};
    }

    bool any() const { return !handles_.empty(); }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return initialized_ ? attributes() : nullptr; }

  private:
    LPPROC_THREAD_ATTRIBUTE_LIST attributes() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

    std::vector<HANDLE> handles_;
    std::vector<std::byte> storage_;
    bool initialized_ = false;
};

// Starts the program with the given standard handles (made inheritable here) and creation flags.
// The child inherits those three and no other handle of ours.
FsResult<PROCESS_INFORMATION> start(Launch& launch, HANDLE input, HANDLE output, HANDLE error,
                                    DWORD flags) {
    std::lock_guard lock(spawn_lock());
    // A standard handle the caller has not (a detached program without a console) stays null.
    Handle child_input(nullptr), child_output(nullptr), child_error(nullptr);
    if (auto copied = inheritable_copy(input, child_input); !copied)
        return std::unexpected(copied.error());
    if (auto copied = inheritable_copy(output, child_output); !copied)
        return std::unexpected(copied.error());
    if (auto copied = inheritable_copy(error, child_error); !copied)
        return std::unexpected(copied.error());
    std::vector<HANDLE> handles;
    for (const Handle* copy : {&child_input, &child_output, &child_error}) {
        if (copy->valid()) handles.push_back(copy->get());
    }
    InheritedHandles inherited;
    if (auto listed = inherited.set(std::move(handles)); !listed)
        return std::unexpected(listed.error());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_input.get();
    startup.StartupInfo.hStdOutput = child_output.get();
    startup.StartupInfo.hStdError = child_error.get();
    startup.lpAttributeList = inherited.list();
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(launch.application.c_str(), launch.command_line.data(), nullptr, nullptr,
                          inherited.any(), flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          launch.working_dir.empty() ? nullptr : launch.working_dir.c_str(),
                          &startup.StartupInfo, &started)) {
        return last_error();
    }
    return started;
}

// A started child, owned until it has been waited for. A capture that ends early ends the child
// (`end`, from any thread) and waits for it here: no run leaves a process of its own behind.
class Child {
  public:
    explicit Child(HANDLE process) : process_(process) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (waited_) return;
        end();
        ::WaitForSingleObject(process_.get(), INFINITE);
    }

    void end() { ::TerminateProcess(process_.get(), 1); }

    // The exit code once the child has ended.
    FsResult<std::int32_t> wait() {
        if (::WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) return last_error();
        waited_ = true;
        DWORD code = 0;
        if (!::GetExitCodeProcess(process_.get(), &code)) return last_error();
        return static_cast<std::int32_t>(code);
    }

  private:
    Handle process_;
    bool waited_ = false;
};

// Reads `pipe` to its end (every writer closed) into `output`.
FsResult<void> read_to_end(HANDLE pipe, BoundedOutput& output) {
    for (;;) {
        DWORD error = ERROR_SUCCESS;
        long long got = output.read_with([&](char* data, std::size_t size) -> long long {
            DWORD count = 0;
            if (!::ReadFile(pipe, data, static_cast<DWORD>(size), &count, nullptr)) {
                error = ::GetLastError();
                return -1;
            }
            return count;
        });
        if (got > 0) continue;
        if (got == 0 || error == ERROR_BROKEN_PIPE) return {};
        return os_error(error);
    }
}

// One stream's whole capture, on a reader thread or the call's own: it throws nothing, and a
// failure ends the child, so that the other stream ends too, and waits in `result` for the call.
void capture(HANDLE pipe, BoundedOutput& output, Child& child, FsResult<void>& result) {
    result = without_exceptions([&] { return read_to_end(pipe, output); });
    if (!result) child.end();
}

// The folders of PATH: split at ";", a double-quoted part taken without its quotes (a ";" inside
// one splits nothing), empty entries dropped.
std::vector<std::filesystem::path> split_windows_search_path(std::wstring_view value) {
    std::vector<std::filesystem::path> folders;
    std::wstring folder;
    bool quoted = false;
    for (wchar_t c : value) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            if (!folder.empty()) folders.emplace_back(folder);
            folder.clear();
        } else {
            folder.push_back(c);
        }
    }
    if (!folder.empty()) folders.emplace_back(folder);
    return folders;
}

std::optional<std::wstring> wide_environment_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD length =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

std::optional<std::filesystem::path> system_folder(UINT (*query)(LPWSTR, UINT)) {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        UINT length = query(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return std::nullopt;
        if (length < folder.size()) {
            folder.resize(length);
            return std::filesystem::path(folder);
        }
        folder.resize(length);
    }
}

bool ends_with_exe(std::string_view name) {
    if (name.size() < 4) return false;
    std::string ending(name.substr(name.size() - 4));
    std::ranges::transform(ending, ending.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return ending == ".exe";
}

}  // namespace

std::string program_file_name(std::string_view name) {
    std::string file(name);
    if (!ends_with_exe(name)) file += ".exe";
    return file;
}

std::vector<std::filesystem::path> program_search_folders() {
    std::vector<std::filesystem::path> folders;
    if (auto own = executable_path(); own && own->has_parent_path())
        folders.push_back(own->parent_path());
    if (auto folder = system_folder(::GetSystemDirectoryW)) folders.push_back(*folder);
    if (auto folder = system_folder(::GetWindowsDirectoryW)) folders.push_back(*folder);
    if (auto path = wide_environment_variable(L"PATH")) {
        auto listed = split_windows_search_path(*path);
        folders.insert(folders.end(), listed.begin(), listed.end());
    }
    return folders;
}

bool is_program_file(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

CommandInterpreter command_interpreter() {
    return {"cmd", "/C"};
}

std::string_view python_program() {
    return "python";
}

FsResult<CapturedRun> run_captured(const Command& command, std::size_t keep_per_stream) {
    auto launch = prepare(command);
    if (!launch) return std::unexpected(launch.error());

    SECURITY_ATTRIBUTES private_handles{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    Handle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &private_handles, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!null_input.valid()) return last_error();
    HANDLE ends[4];
    if (!::CreatePipe(&ends[0], &ends[1], &private_handles, 0)) return last_error();
    Handle out_read(ends[0]), out_write(ends[1]);
    if (!::CreatePipe(&ends[2], &ends[3], &private_handles, 0)) return last_error();
    Handle err_read(ends[2]), err_write(ends[3]);

    auto started = start(*launch, null_input.get(), out_write.get(), err_write.get(), 0);
    // Our copies of the child's ends go at once: the pipes end when the child's copies close.
    out_write.reset();
    err_write.reset();
    null_input.reset();
    if (!started) return std::unexpected(started.error());
    Child child(started->hProcess);
    Handle thread(started->hThread);

    // Both pipes are drained at once, so a program that fills one while we wait on the other
    // never stalls.
    BoundedOutput out(keep_per_stream), err(keep_per_stream);
    FsResult<void> out_result, err_result;
    auto reading = without_exceptions([&]() -> FsResult<void> {
        std::jthread error_reader([&] { capture(err_read.get(), err, child, err_result); });
        capture(out_read.get(), out, child, out_result);
        return {};
    });
    for (const auto* result : {&reading, &out_result, &err_result}) {
        if (!*result) return std::unexpected(result->error());
    }
    auto code = child.wait();
    if (!code) return std::unexpected(code.error());

    CapturedRun run;
    run.standard_output = out.take();
    run.standard_error = err.take();
    run.exit_code = *code;
    return run;
}

void grow_buffer(std::string& buffer, std::size_t capacity) {
    buffer.reserve(capacity);
}

FsResult<void> spawn_detached(const Command& command) {
    auto launch = prepare(command);
    if (!launch) return std::unexpected(launch.error());
    auto started =
        start(*launch, ::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
              ::GetStdHandle(STD_ERROR_HANDLE), kNoWindow);
    if (!started) return std::unexpected(started.error());
    // Nothing is kept: the program runs on by itself.
    ::CloseHandle(started->hThread);
    ::CloseHandle(started->hProcess);
    return {};
}

}  // namespace kestrawind::platform::process
