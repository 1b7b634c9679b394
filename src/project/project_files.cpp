#include "project/project_files.hpp"

#include "platform/fs/fs.hpp"
#include "project/project_dir.hpp"

namespace kestrawind::project {

namespace fs = std::filesystem;

namespace {

std::string with_reason(std::string_view prefix, const std::string& reason) {
    std::string text(prefix);
    text += reason;
    return text;
}

// The folder that must exist before the file can be written; empty when there is none to make.
// A trailing separator or "." names no file of its own, so it is passed over as a component-wise
// parent would.
fs::path folder_to_create(const fs::path& target) {
    fs::path path = target;
    while (path.has_relative_path() && (path.filename().empty() || path.filename() == ".")) {
        path = path.parent_path();
    }
    if (!path.has_relative_path()) return {};  // only a drive, share or root: no parent
    return path.parent_path();
}

}  // namespace

Result<fs::path> project_target_path(std::string_view root_dir, std::string_view file_path) {
    auto file = platform::fs::path_from_text(file_path);
    // A drive-relative path ("D:notes") replaces the base whole, like an absolute one.
    if (platform::fs::is_absolute(file) || file.has_root_name()) return file;
    auto base = project_base_dir(root_dir);
    if (!base) return fail(std::move(base.error()));
    return platform::fs::join(*base, file);
}

Result<std::string> read_project_file(std::string_view root_dir, std::string_view file_path) {
    auto target = project_target_path(root_dir, file_path);
    if (!target) return fail(std::move(target.error()));
    // Only whether the metadata query works matters here, not what it finds; the system refuses
    // a path that holds a NUL.
    std::error_code error;
    const bool refused = platform::fs::holds_nul(*target);
    if (!refused) static_cast<void>(fs::status(*target, error));
    if (refused || error) {
        return fail(with_reason(kFileDoesNotExist, platform::fs::path_text(*target)));
    }
    auto content = platform::fs::read_text_file(*target);
    if (!content) return fail(with_reason(kFailedToReadFile, content.error().text()));
    return std::move(*content);
}

Result<std::string> write_project_file(std::string_view root_dir, std::string_view file_path,
                                       std::string_view content) {
    auto target = project_target_path(root_dir, file_path);
    if (!target) return fail(std::move(target.error()));
    const auto folder = folder_to_create(*target);
    // Refused before any folder is made: the step that would fail on the NUL says so.
    if (platform::fs::holds_nul(*target)) {
        const auto step =
            platform::fs::holds_nul(folder) ? kFailedToCreateDirectories : kFailedToWriteFile;
        return fail(with_reason(step, std::string(platform::fs::kPathHoldsNul)));
    }
    if (!folder.empty()) {
        if (auto made = platform::fs::create_dir_all(folder); !made) {
            return fail(with_reason(kFailedToCreateDirectories, made.error().text()));
        }
    }
    if (auto written = platform::fs::write_file(*target, content); !written) {
        return fail(with_reason(kFailedToWriteFile, written.error().text()));
    }
    return platform::fs::path_text_forward(*target);
}

}  // namespace kestrawind::project
