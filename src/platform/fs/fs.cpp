#include "platform/fs/fs.hpp"

#include <mutex>

#include "platform/fs/home_override.hpp"

namespace kestrawind::platform::fs {

namespace {

std::mutex home_override_lock;
std::optional<std::filesystem::path> home_override;

}  // namespace

void override_home_dir(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(home_override_lock);
    home_override = std::move(folder);
}

std::optional<std::optional<std::filesystem::path>> home_dir_override() {
    std::lock_guard lock(home_override_lock);
    if (!home_override) return std::nullopt;
    if (home_override->empty()) return std::optional<std::filesystem::path>();
    return home_override;
}

bool holds_nul(const std::filesystem::path& path) {
    return path.native().find(std::filesystem::path::value_type{0}) !=
           std::filesystem::path::string_type::npos;
}

FsResult<const std::filesystem::path::value_type*> system_path(const std::filesystem::path& path) {
    if (holds_nul(path)) return std::unexpected(OsError::detected(std::string(kPathHoldsNul)));
    return path.c_str();
}

std::string OsError::text() const { return code != 0 ? system_error_text(code) : detail; }

std::string path_text_forward(const std::filesystem::path& path) {
    return forward_slashes(path_text(path));
}

std::string forward_slashes(std::string text) {
    constexpr auto separator = std::filesystem::path::preferred_separator;
    if constexpr (separator != '/') {
        for (auto& c : text) {
            if (c == static_cast<char>(separator)) c = '/';
        }
    }
    return text;
}

std::expected<std::filesystem::path, std::string> join_inside(const std::filesystem::path& folder,
                                                              std::string_view name) {
    const auto relative = path_from_text(name);
    if (holds_nul(relative)) return std::unexpected(std::string(kPathHoldsNul));
    if (relative.has_root_name() || relative.has_root_directory() || relative.is_absolute()) {
        return std::unexpected(std::string("the name is an absolute path"));
    }
    int depth = 0;
    for (const auto& part : relative) {
        if (part == "..") {
            if (--depth < 0) return std::unexpected(std::string(kLeadsOutside));
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return folder / relative;
}

}  // namespace kestrawind::platform::fs
