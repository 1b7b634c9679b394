#include <windows.h>

#include "platform/fs/handle_windows.hpp"
#include "platform/fs/listing.hpp"

namespace kestrawind::platform::fs {

namespace {

// A search handle of FindFirstFileExW, closed with the object.
using Search = OwnedHandle<::FindClose>;

bool is_dot_or_dot_dot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

std::optional<std::vector<ListedName>> list_folder(const std::filesystem::path& folder) {
    const auto pattern = join(folder, L"*");
    WIN32_FIND_DATAW found{};
    Search search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0));
    // Even an empty folder lists itself as "."; nothing at all means no folder to list.
    if (!search.valid()) return std::nullopt;
    std::vector<ListedName> names;
    do {
        if (is_dot_or_dot_dot(found.cFileName)) continue;
        NativeName native(found.cFileName);
        std::string text = path_text(std::filesystem::path(native));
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
    Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace kestrawind::platform::fs
