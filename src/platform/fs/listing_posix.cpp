/*
 * Lists a folder and reads what a path names through opendir, readdir and stat. list_folder drops
 * "." and "..", keeping each entry's name as the system gave it beside a UTF-8 text for display.
 * query_entry and reported_size both use stat, so a link is followed to its target.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/listing.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::platform::fs {

namespace {

bool is_dot_or_dot_dot(const char* name) {
    // name[2] is read only when name[1] is '.', so a one-character name is never read past its
    // terminator.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::optional<std::vector<ListedName>> list_folder(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<ListedName> names;
    for (;;) {
        // errno is cleared first because readdir returns null both at the end and on failure.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        // A null entry with errno set is a failed read: keep what came before it.
        if (entry == nullptr) break;
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        NativeName native(entry->d_name);
        std::string text = platform::text::to_valid_utf8(native);
        names.push_back({std::move(native), std::move(text)});
    }
    ::closedir(dir);
    return names;
}

EntryInfo query_entry(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    if (S_ISDIR(info.st_mode)) return {true, std::nullopt};
    return {false, static_cast<std::uint64_t>(info.st_size)};
}

std::optional<std::uint64_t> reported_size(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace kestrawind::platform::fs
