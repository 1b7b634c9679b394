#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <iterator>

#include "platform/fs/fs.hpp"
#include "platform/fs/handle_windows.hpp"
#include "platform/fs/home_override.hpp"
#include "platform/fs/whole_file.hpp"
#include "platform/text/text.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::platform::fs {

FsResult<void> write_all(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr))
            return std::unexpected(last_error());
        content.remove_prefix(written);
    }
    return {};
}

FsResult<std::uint64_t> accept_regular_file(const Handle& file) {
    switch (::GetFileType(file.get())) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_PIPE:
            return std::unexpected(not_a_regular_file("a pipe"));
        default:
            return std::unexpected(not_a_regular_file("a device"));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(size.QuadPart);
}

FsResult<std::uint64_t> replace_content(Handle file, std::string_view content) {
    if (!::SetEndOfFile(file.get())) return std::unexpected(last_error());
    if (auto written = write_all(file.get(), content); !written)
        return std::unexpected(written.error());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return std::unexpected(last_error());
    // What a command answers as written must stand after a power cut. NTFS journals a new file's
    // name with the file's own metadata, which this flush commits: no folder is flushed apart.
    if (!::FlushFileBuffers(file.get())) return std::unexpected(last_error());
    if (!file.close()) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(size.QuadPart);
}

namespace {

bool names_directory(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool create_dir(const std::filesystem::path& path, DWORD& error) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    error = ::GetLastError();
    return false;
}

// The part of a Windows path before its root: a drive ("C:"), a network share
// ("\\server\share"), a device ("\\.\COM1") or a verbatim path ("\\?\...").
struct Prefix {
    enum Kind { kNone, kDisk, kNetwork, kDevice, kVerbatim } kind = kNone;
    std::size_t length = 0;
};

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The end of the component that starts at `from`: the next separator, or the end.
std::size_t component_end(std::wstring_view path, std::size_t from, bool verbatim) {
    std::size_t i = from;
    while (i < path.size() && !(verbatim ? path[i] == L'\\' : is_separator(path[i])))
        ++i;
    return i;
}

// The length up to the end of the next component after a separator, or `from` when none follows.
std::size_t after_component(std::wstring_view path, std::size_t from, bool verbatim) {
    if (from >= path.size()) return from;
    return component_end(path, from + 1, verbatim);
}

Prefix parse_prefix(std::wstring_view path) {
    auto separator_at = [&](std::size_t i) { return i < path.size() && is_separator(path[i]); };
    if (separator_at(0) && separator_at(1)) {
        // A verbatim path means what it says only with backslashes.
        bool has_slash = path.substr(0, 8).find(L'/') != std::wstring_view::npos;
        if (path.substr(0, 4) == L"\\\\?\\" && !has_slash) {
            std::wstring_view rest = path.substr(4);
            if (rest.substr(0, 4) == L"UNC\\") {
                std::size_t server_end = component_end(path, 8, true);
                return {Prefix::kVerbatim, after_component(path, server_end, true)};
            }
            if (rest.size() >= 3 && rest[0] < 0x80 && std::iswalpha(rest[0]) && rest[1] == L':' &&
                rest[2] == L'\\') {
                return {Prefix::kVerbatim, 6};
            }
            return {Prefix::kVerbatim, component_end(path, 4, true)};
        }
        if (path.size() >= 4 && path[2] == L'.' && is_separator(path[3])) {
            return {Prefix::kDevice, component_end(path, 4, false)};
        }
        std::size_t server_end = component_end(path, 2, false);
        std::size_t share_end = after_component(path, server_end, false);
        if (server_end > 2 && share_end > server_end + 1) return {Prefix::kNetwork, share_end};
        return {};
    }
    if (path.size() >= 2 && path[0] < 0x80 && std::iswalpha(path[0]) && path[1] == L':')
        return {Prefix::kDisk, 2};
    return {};
}

// Every prefix but a drive stands for a root of its own.
bool has_root(std::wstring_view path, const Prefix& prefix) {
    return (prefix.kind != Prefix::kNone && prefix.kind != Prefix::kDisk) ||
           (prefix.length < path.size() && is_separator(path[prefix.length]));
}

}  // namespace

std::filesystem::path join(const std::filesystem::path& folder, const std::filesystem::path& name) {
    const std::wstring& base = folder.native();
    const std::wstring& added = name.native();
    Prefix base_prefix = parse_prefix(base);
    Prefix added_prefix = parse_prefix(added);
    if (added_prefix.kind != Prefix::kNone) return name;
    if (has_root(added, added_prefix))
        return std::filesystem::path(base.substr(0, base_prefix.length) + added);
    bool bare_drive = base_prefix.kind == Prefix::kDisk && base_prefix.length == base.size();
    bool separator = !base.empty() && !is_separator(base.back()) && !bare_drive;
    return std::filesystem::path(base + (separator ? L"\\" : L"") + added);
}

bool is_absolute(const std::filesystem::path& path) {
    Prefix prefix = parse_prefix(path.native());
    return prefix.kind != Prefix::kNone && has_root(path.native(), prefix);
}

OsError OsError::from_error_code(const std::error_code& error) {
    if (error.category() != std::generic_category()) return {error.value(), {}};
    struct Match {
        int c_number;
        DWORD system;
    };
    static constexpr Match kMatches[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {ENOTDIR, ERROR_DIRECTORY},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOSPC, ERROR_DISK_FULL},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EBUSY, ERROR_BUSY},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EROFS, ERROR_WRITE_PROTECT},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EBADF, ERROR_INVALID_HANDLE},
    };
    for (const auto& match : kMatches) {
        if (match.c_number == error.value()) return {static_cast<int>(match.system), {}};
    }
    return detected(error.message());
}

std::string system_error_text(int code) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (length == 0 || buffer == nullptr) {
        message = "Unknown error " + std::to_string(code);
    } else {
        std::wstring_view wide(buffer, length);
        // The system's messages end in a line break.
        while (!wide.empty() &&
               (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
            wide.remove_suffix(1);
        }
        message = text::to_utf8(wide);
    }
    if (buffer != nullptr) ::LocalFree(buffer);
    return message + " (os error " + std::to_string(code) + ")";
}

std::optional<std::filesystem::path> home_dir() {
    if (auto forced = home_dir_override()) return *forced;
    PWSTR folder = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder);
    std::optional<std::filesystem::path> home;
    if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0')
        home = std::filesystem::path(folder);
    ::CoTaskMemFree(folder);
    return home;
}

std::string path_text(const std::filesystem::path& path) {
    return text::to_utf8(path.native());
}

std::optional<std::string> exact_text(std::basic_string_view<NativeName::value_type> name) {
    return text::to_utf8_exact(name);
}

std::filesystem::path path_from_text(std::string_view utf8) {
    return std::filesystem::path(text::to_wide(utf8));
}

FsResult<std::string> read_file(const std::filesystem::path& path) {
    auto name = system_path(path);
    if (!name) return std::unexpected(std::move(name.error()));
    // Opening does not wait: a named pipe with no free instance fails at once.
    Handle file(::CreateFileW(*name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::unexpected(last_error());
    auto size = accept_regular_file(file);
    if (!size) return std::unexpected(std::move(size.error()));
    return read_opened_file(*size, [&](char* data, std::size_t room) -> FsResult<std::size_t> {
        DWORD got = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
        if (!::ReadFile(file.get(), data, chunk, &got, nullptr))
            return std::unexpected(last_error());
        return got;
    });
}

FsResult<void> write_file(const std::filesystem::path& path, std::string_view content) {
    auto name = system_path(path);
    if (!name) return std::unexpected(std::move(name.error()));
    // OPEN_ALWAYS and an explicit truncation rather than CREATE_ALWAYS, which refuses existing
    // hidden or system files; the truncation waits until the file is known to be one.
    Handle file(::CreateFileW(*name, GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::unexpected(last_error());
    if (auto accepted = accept_regular_file(file); !accepted)
        return std::unexpected(accepted.error());
    if (auto replaced = replace_content(std::move(file), content); !replaced)
        return std::unexpected(replaced.error());
    return {};
}

void FileLock::release() noexcept {
    if (native_ == kNone) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(native_);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    native_ = kNone;
}

FsResult<FileLock> lock_file(const std::filesystem::path& file) {
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(L".");
    // The folder's identity names the mutex, whatever spelling of its path a process uses.
    Handle handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // A missing folder, or a file in its place, fails as a file written below it would.
    constexpr int kNoFolder = ERROR_PATH_NOT_FOUND;
    if (!handle.valid()) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) error = kNoFolder;
        return std::unexpected(OsError{static_cast<int>(error), {}});
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) return std::unexpected(last_error());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::unexpected(OsError{kNoFolder, {}});
    wchar_t name[96];
    std::swprintf(name, std::size(name), L"Local\\kestrawind-folder-%08lx-%08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) return std::unexpected(last_error());
    // An abandoned mutex is ours as well: its holder died, and every write it made was atomic.
    const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        OsError error = last_error();
        ::CloseHandle(mutex);
        return std::unexpected(std::move(error));
    }
    return FileLock(reinterpret_cast<std::intptr_t>(mutex));
}

FsResult<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                       std::optional<unsigned> /*mode*/) {
    // No mode on Windows: a new file takes the access rules of its folder, which in the profile
    // folder already leave other users out.
    auto temporary = path;
    temporary += L".tmp";
    // What a writer that died left behind goes first.
    ::DeleteFileW(temporary.c_str());
    Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::unexpected(last_error());
    auto fail_and_remove = [&](OsError error) -> FsResult<void> {
        if (file.valid()) file.close();
        ::DeleteFileW(temporary.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = write_all(file.get(), content); !written)
        return fail_and_remove(written.error());
    if (!::FlushFileBuffers(file.get())) return fail_and_remove(last_error());
    if (!file.close()) return fail_and_remove(last_error());
    // A write-through move returns only once the move is on the disk, folder included: unlike a
    // POSIX rename, it leaves no folder to flush afterwards.
    if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail_and_remove(last_error());
    }
    return {};
}

FsResult<void> create_dir_all(const std::filesystem::path& path) {
    // Creates the outermost missing folder first; a folder that exists, or that another caller
    // created a moment before, counts as created.
    if (path.empty()) return {};
    if (holds_nul(path)) return std::unexpected(OsError::detected(std::string(kPathHoldsNul)));
    DWORD error = 0;
    if (create_dir(path, error)) return {};
    if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) {
        if (names_directory(path)) return {};
        return std::unexpected(OsError{static_cast<int>(error), {}});
    }
    auto parent = path.parent_path();
    if (parent.empty() || parent == path)
        return std::unexpected(OsError{static_cast<int>(error), {}});
    if (auto made = create_dir_all(parent); !made) return made;
    if (create_dir(path, error) || names_directory(path)) return {};
    return std::unexpected(OsError{static_cast<int>(error), {}});
}

}  // namespace kestrawind::platform::fs
