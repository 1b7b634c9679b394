#include <windows.h>

#include "project/project_fs.hpp"

namespace kestrawind::project {

namespace {

// A search handle of FindFirstFileExW, closed with the object.
class Search {
  public:
    explicit Search(HANDLE handle) : handle_(handle) {}
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search() {
        if (valid()) ::FindClose(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

bool is_dot_or_dot_dot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

std::optional<std::vector<ListedName>> list_folder(const std::filesystem::path& folder) {
    const auto pattern = platform::fs::join(folder, L"*");
    WIN32_FIND_DATAW found{};
    Search search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0));
    // Even an empty folder lists itself as "."; nothing at all means no folder to list.
    if (!search.valid()) return std::nullopt;
    std::vector<ListedName> names;
    do {
        if (is_dot_or_dot_dot(found.cFileName)) continue;
        NativeName native(found.cFileName);
        std::string text = platform::fs::path_text(std::filesystem::path(native));
        names.push_back({std::move(native), std::move(text)});
        // A failure part-way ends the list with what was read so far.
    } while (::FindNextFileW(search.get(), &found));
    return names;
}

EntryInfo query_entry(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error) return {};
    if (std::filesystem::is_directory(status)) return {true, std::nullopt};
    auto size = std::filesystem::file_size(path, error);
    if (error) return {};
    return {false, static_cast<std::uint64_t>(size)};
}

std::optional<std::uint64_t> reported_size(const std::filesystem::path& path) {
    // Opened for its attributes only, as a folder may be, so that a link leads to its target.
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::optional<std::string> exact_text(const NativeName& name) {
    // Strict conversion: an unpaired surrogate fails instead of being replaced.
    if (name.empty()) return std::string();
    int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(),
                                     static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                          text.data(), size, nullptr, nullptr);
    return text;
}

platform::fs::FsResult<std::filesystem::path> working_dir() {
    // On Windows the error number an OsError carries is the system's own (GetLastError).
    auto last_error = [] {
        return std::unexpected(
            platform::fs::OsError::from_errno(static_cast<int>(::GetLastError())));
    };
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    for (;;) {
        if (size == 0) return last_error();
        std::wstring buffer(size, L'\0');
        DWORD written = ::GetCurrentDirectoryW(size, buffer.data());
        if (written == 0) return last_error();
        if (written < size) {
            buffer.resize(written);
            return std::filesystem::path(std::move(buffer));
        }
        size = written;  // the directory grew between the two calls
    }
}

}  // namespace kestrawind::project
