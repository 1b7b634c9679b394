// Writing a file inside a folder without ever leaving it. Windows opens a path with every link and
// junction on it followed, so what was opened is checked instead: its final path must lie below the
// folder's own. An existing file is opened without being changed until that check has passed; a
// new one is created only where none stood, so that one opened outside can be deleted again.
#include <windows.h>

#include <string>

#include "platform/fs/fs.hpp"
#include "platform/fs/handle_windows.hpp"

namespace kestrawind::platform::fs {

namespace {

// Attempts at finding or creating the file while other programs create or remove it meanwhile.
constexpr int kAttempts = 3;

std::unexpected<OsError> leads_outside() {
    return std::unexpected(OsError::detected(std::string(kLeadsOutside)));
}

// The path the system reached with `handle`, every link resolved ("\\?\C:\...").
FsResult<std::wstring> final_path(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0) return std::unexpected(last_error());
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

bool lies_below(const std::wstring& path, std::wstring folder) {
    if (folder.empty()) return false;
    if (folder.back() != L'\\') folder.push_back(L'\\');
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// Removes the file that `file` names once it is closed: one this call created where it must not.
void discard(Handle file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

FsResult<std::uint64_t> write_file_inside(const std::filesystem::path& folder,
                                          const std::filesystem::path& name,
                                          std::string_view content) {
    auto folder_name = system_path(folder);
    if (!folder_name) return std::unexpected(std::move(folder_name.error()));
    if (holds_nul(name)) return std::unexpected(OsError::detected(std::string(kPathHoldsNul)));
    if (name.has_root_name() || name.has_root_directory()) return leads_outside();

    Handle base(::CreateFileW(*folder_name, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!base.valid()) return std::unexpected(last_error());
    auto base_path = final_path(base.get());
    if (!base_path) return std::unexpected(std::move(base_path.error()));

    const auto target = join(folder, name);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Handle existing(::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (existing.valid()) {
            auto reached = final_path(existing.get());
            if (!reached) return std::unexpected(std::move(reached.error()));
            if (!lies_below(*reached, *base_path)) return leads_outside();
            if (auto accepted = accept_regular_file(existing); !accepted)
                return std::unexpected(accepted.error());
            return replace_content(std::move(existing), content);
        }
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) return std::unexpected(last_error());

        Handle created(::CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!created.valid()) {
            // Made by someone else in between: open it as an existing file.
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            return std::unexpected(last_error());
        }
        auto reached = final_path(created.get());
        if (!reached || !lies_below(*reached, *base_path)) {
            discard(std::move(created));
            if (!reached) return std::unexpected(std::move(reached.error()));
            return leads_outside();
        }
        if (auto accepted = accept_regular_file(created); !accepted) {
            discard(std::move(created));
            return std::unexpected(accepted.error());
        }
        return replace_content(std::move(created), content);
    }
    return std::unexpected(OsError{ERROR_FILE_EXISTS, {}});
}

}  // namespace kestrawind::platform::fs
