/*
 * Holds the file layer's shared, platform-independent parts: a mutex-guarded home-folder override,
 * NUL checks that run before a path reaches the system, and the whole-file read loop. Each
 * platform's `read_file` opens and checks the file, then passes its length and a read callback to
 * `read_opened_file`, which sizes and fills the string. `read_text_file` adds a UTF-8 check on top
 * of that. `join_inside` refuses names that would escape a folder, working only on the text of the
 * name.
 */
#include "platform/fs/fs.hpp"

#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/fs/home_override.hpp"
#include "platform/fs/whole_file.hpp"
#include "platform/text/text.hpp"

namespace kestrawind::platform::fs {

namespace {

std::mutex home_override_lock;
// Unset means ask the system; an empty path stands for "no profile folder".
std::optional<std::filesystem::path> home_override;

}  // namespace

void override_home_dir(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(home_override_lock);
    home_override = std::move(folder);
}

// Outer nullopt: no override is set; inner nullopt: the override says there is no home folder.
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

OsError not_a_regular_file(std::string_view kind) {
    return OsError::detected("the path names " + std::string(kind) + ", not a regular file");
}

FsResult<std::string> read_opened_file(std::uint64_t size, const ReadSome& read_some) {
    std::string content;
    std::optional<OsError> error;
    // Fills `data` up to `room`, stopping early at the end of the file or at an error.
    auto fill = [&](char* data, std::size_t room) {
        // A zero-byte read ends the file; an error is kept in `error`, and the `!error` test also
        // stops every later call at once.
        std::size_t got = 0;
        while (got < room && !error) {
            auto placed = read_some(data + got, room - got);
            if (!placed) error = std::move(placed.error());
            if (!placed || *placed == 0) break;
            got += *placed;
        }
        return got;
    };
    // A length the string cannot hold is refused here, before the cast to size_t could cut it.
    if (size > content.max_size()) return std::unexpected(out_of_memory());
    try {
        if (size > 0) {
            // `fill` returns the count read, so a file that shrank since it was opened yields a
            // shorter string, never more than `size` bytes.
            content.resize_and_overwrite(static_cast<std::size_t>(size), fill);
        } else {
            char chunk[65536];
            while (std::size_t got = fill(chunk, sizeof chunk)) {
                // Written as a subtraction so the sum cannot overflow. For example, with 10 bytes
                // of room left, a full 64 KiB chunk is refused.
                if (got > kUnsizedLimit - content.size()) {
                    return std::unexpected(OsError::detected(std::string(kLargerThanUnsizedLimit)));
                }
                content.append(chunk, got);
            }
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    } catch (const std::length_error&) {
        return std::unexpected(out_of_memory());
    }
    // A read error wins over any bytes already read, so partial content is dropped.
    if (error) return std::unexpected(std::move(*error));
    return content;
}

FsResult<std::string> read_text_file(const std::filesystem::path& path) {
    auto content = read_file(path);
    if (!content) return content;
    if (!text::is_valid_utf8(*content))
        return std::unexpected(OsError::detected(std::string(kInvalidUtf8)));
    return content;
}

std::string OsError::text() const {
    // Code zero marks an error this layer detected itself, which carries its own text.
    return code != 0 ? system_error_text(code) : detail;
}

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
    // Counts how many folders deep the name has gone. For "a/../../b": 1, then 0, then -1, so it
    // is refused; "a/../b" passes.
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
