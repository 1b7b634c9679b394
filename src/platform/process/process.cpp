#include "platform/process/process.hpp"

#include <type_traits>

#include "platform/process/capture.hpp"

namespace kestrawind::platform::process {

std::vector<std::filesystem::path> split_search_path(std::string_view value, char separator) {
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find(separator, start);
        if (end == std::string_view::npos) end = value.size();
        if (end > start) folders.push_back(fs::path_from_text(value.substr(start, end - start)));
        start = end + 1;
    }
    return folders;
}

std::optional<std::filesystem::path> find_program(std::string_view file_name,
                                                  std::span<const std::filesystem::path> folders) {
    auto name = fs::path_from_text(file_name);
    for (const auto& folder : folders) {
        auto candidate = folder / name;
        if (is_program_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string windows_command_line(std::string_view program, std::span<const std::string> arguments) {
    std::string line;
    line += '"';
    line += program;
    line += '"';
    for (const auto& argument : arguments) {
        line += ' ';
        bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        if (quoted) line += '"';
        std::size_t backslashes = 0;
        for (char c : argument) {
            if (c == '\\') {
                ++backslashes;
            } else if (c == '"') {
                // The run before the quote is doubled and the quote itself escaped.
                line.append(backslashes + 1, '\\');
                backslashes = 0;
            } else {
                backslashes = 0;
            }
            line += c;
        }
        if (quoted) {
            // A trailing run would otherwise escape the closing quote.
            line.append(backslashes, '\\');
            line += '"';
        }
    }
    return line;
}

namespace {

// A template, so that only the branch of this platform's path type is compiled.
template <class Path>
std::string argument_text(const Path& path) {
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        return path.native();
    } else {
        return fs::path_text(path);
    }
}

}  // namespace

std::string path_argument(const std::filesystem::path& path) {
    return argument_text(path);
}

void BoundedOutput::make_room() {
    constexpr std::size_t kMinimumRoom = 64 * 1024;
    constexpr std::size_t kLarge = 4 * 1024 * 1024;
    if (kept_.capacity() >= limit_ || kept_.capacity() - kept_.size() >= kMinimumRoom) return;
    // Past a few megabytes the buffer grows fourfold: every move copies what came so far into
    // fresh memory, and the untouched rest of a large buffer costs only address space. It never
    // grows past the bound.
    std::size_t factor = kept_.capacity() >= kLarge ? 4 : 2;
    auto capacity = std::max(kept_.capacity() * factor, kept_.size() + kMinimumRoom);
    // A buffer that reaches the bound has a little room past it, for a closing line that the
    // caller may add without copying all it kept.
    grow_buffer(kept_, capacity < limit_ ? capacity : limit_ + kClosingRoom);
}

fs::FsResult<std::filesystem::path> resolve_program(std::string_view name) {
    auto given = fs::path_from_text(name);
    if (given.has_parent_path()) return given;
    auto folders = program_search_folders();
    if (auto found = find_program(program_file_name(name), folders)) return *found;
    return std::unexpected(fs::OsError::detected(std::string(kProgramNotFound)));
}

}  // namespace kestrawind::platform::process
