#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/fs.hpp"

// Listing folders and reading what their entries are, for walks over trees that outside input
// names (a project, a model folder). They work on whole paths as the caller formed them, never
// relative to an open folder, so the platform's own limits (longest path, links followed per
// lookup) bound a walk the same way they bound any path.
namespace kestrawind::platform::fs {

// One entry of a folder's listing.
struct ListedName {
    NativeName native;  // as the system holds it: what later queries use
    std::string text;   // every unit that does not form a character replaced by U+FFFD
};

// The folder's entries in the order the listing yields them, never "." or "..". Nothing when the
// folder cannot be opened; a failure part-way ends the list quietly with what was read so far.
std::optional<std::vector<ListedName>> list_folder(const std::filesystem::path& folder);

struct EntryInfo {
    bool is_directory = false;
    std::optional<std::uint64_t> size_bytes;  // only for a non-directory whose query worked
};

// What `path` names, links followed. A failed query counts as a non-directory without a size.
EntryInfo query_entry(const std::filesystem::path& path);

// The length that the system reports for what `path` names, links followed, whatever its kind (a
// folder's too); nothing when its metadata cannot be read.
std::optional<std::uint64_t> reported_size(const std::filesystem::path& path);

}  // namespace kestrawind::platform::fs
