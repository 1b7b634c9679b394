#include "workspace/document_vault.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/fs/fs.hpp"
#include "platform/text/text.hpp"
#include "workspace/registry_reader.hpp"
#include "workspace/workspace_dirs.hpp"

namespace kestrawind::workspace {

namespace fs = platform::fs;
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kRegistryName = "documents_registry.json";
constexpr std::string_view kMissingHome = "Failed to locate home directory";
constexpr std::string_view kWriteFailed = "Failed to write file: ";
constexpr std::string_view kReadFailed = "Failed to read registry: ";
constexpr std::string_view kParseFailed = "Failed to parse registry: ";
constexpr std::string_view kUpdateFailed = "Failed to update registry: ";
constexpr std::string_view kClockBeforeEpoch =
    "Failed to read the system time: the clock is set before 1970-01-01 00:00:00 UTC";

std::string prefixed(std::string_view prefix, std::string_view detail) {
    std::string out(prefix);
    out.append(detail);
    return out;
}

// Every read-modify-write of one registry file holds its mutex, so that overlapping saves and
// deletes in this process never lose each other's records.
std::mutex& registry_mutex(const stdfs::path& registry) {
    static std::mutex guard;
    static std::map<stdfs::path::string_type, std::mutex> mutexes;
    std::lock_guard lock(guard);
    return mutexes[registry.lexically_normal().native()];
}

// One registry held for a read or a read-modify-write: first among this process's threads, then
// among every process of the user, which may run other suites' commands on the same registry.
struct RegistryHold {
    std::unique_lock<std::mutex> turn;
    fs::FileLock lock;
};

Result<RegistryHold> hold_registry(const stdfs::path& registry, std::string_view failure_prefix) {
    std::unique_lock turn(registry_mutex(registry));
    auto lock = fs::lock_file(registry);
    if (!lock) return fail(prefixed(failure_prefix, lock.error().text()));
    return RegistryHold{std::move(turn), std::move(*lock)};
}

Result<stdfs::path> registry_path(std::string_view suite) {
    auto folder = suite_dir(suite, kMissingHome);
    if (!folder) return fail(std::move(folder.error()));
    return *folder / kRegistryName;
}

bool metadata_readable(const stdfs::path& path) {
    // The system would read the metadata of the path cut short at the NUL: another file.
    if (fs::holds_nul(path)) return false;
    std::error_code error;
    const auto status = stdfs::status(path, error);
    return !error && status.type() != stdfs::file_type::not_found;
}

// The registry's records; none when its metadata cannot be read (no registry yet).
Result<std::vector<DocumentRecord>> load_registry(const stdfs::path& registry) {
    if (!metadata_readable(registry)) return std::vector<DocumentRecord>{};
    auto text = fs::read_text_file(registry);
    if (!text) return fail(prefixed(kReadFailed, text.error().text()));
    auto records = json_parse_document_record_list(*text);
    if (!records) return fail(prefixed(kParseFailed, records.error()));
    return records;
}

Result<void> store_registry(const stdfs::path& registry,
                            const std::vector<DocumentRecord>& records) {
    if (auto written = fs::replace_file_atomically(registry, registry_to_json(records)); !written) {
        return fail(prefixed(kUpdateFailed, written.error().text()));
    }
    return {};
}

bool chooses_output_folder(std::string_view source) {
    return platform::text::is_valid_utf8(source) && platform::text::to_upper(source) == "GENERATED";
}

// Whether `file` names an entry of `folder` or of a folder below it, once links in the folders
// on the way are resolved. The last component itself is not followed: removing a link removes
// the link.
bool lies_inside(const stdfs::path& file, const stdfs::path& folder) {
    const auto name = file.filename();
    if (name.empty() || name == "." || name == "..") return false;
    std::error_code error;
    const auto parent = stdfs::weakly_canonical(file.parent_path(), error);
    if (error || parent.empty()) return false;
    const auto base = stdfs::weakly_canonical(folder, error);
    if (error || base.empty()) return false;
    const auto [base_end, parent_rest] =
        std::mismatch(base.begin(), base.end(), parent.begin(), parent.end());
    return base_end == base.end();
}

// The stored file of a removed record, only when it lies in the suite's own folders: a registry
// edited by other means must not make a delete remove files elsewhere.
void remove_stored_file(const std::string& filepath, const stdfs::path& suite_folder) {
    const auto path = fs::path_from_text(filepath);
    if (!metadata_readable(path)) return;
    if (!lies_inside(path, suite_folder / "inbox") && !lies_inside(path, suite_folder / "output")) {
        return;
    }
    std::error_code error;
    // A folder is never removed, as a file removal would refuse it; any failure is ignored.
    if (stdfs::is_directory(stdfs::symlink_status(path, error))) return;
    stdfs::remove(path, error);
}

}  // namespace

std::string file_type_of(const stdfs::path& path) {
    const auto file_name = path.filename();
    const auto& name = file_name.native();
    const auto dot = name.rfind('.');
    if (dot == stdfs::path::string_type::npos || dot == 0 || file_name == "..") return "unknown";
    const stdfs::path extension(name.substr(dot + 1));
    auto text = fs::path_text(extension);
    // An extension that does not survive the trip to text and back is not valid text.
    if (fs::path_from_text(text) != extension) return "unknown";
    return text;
}

Result<std::string> unix_seconds_text(std::chrono::system_clock::time_point now) {
    const auto since_epoch = now.time_since_epoch();
    if (since_epoch < std::chrono::system_clock::duration::zero()) {
        return fail(std::string(kClockBeforeEpoch));
    }
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

Result<DocumentRecord> save_vault_document(std::string_view suite, std::string_view filename,
                                           std::span<const std::uint8_t> bytes,
                                           std::string_view source, std::string_view category,
                                           std::string_view audit_hash) {
    auto dirs = workspace_dirs(suite);
    if (!dirs) return fail(std::move(dirs.error()));

    const auto& folder = chooses_output_folder(source) ? dirs->output : dirs->inbox;
    auto target = fs::join_inside(folder, filename);
    if (!target) return fail(prefixed(kWriteFailed, target.error()));

    auto registry = registry_path(suite);
    if (!registry) return fail(std::move(registry.error()));
    auto held = hold_registry(*registry, kUpdateFailed);
    if (!held) return fail(std::move(held.error()));

    // The registry is loaded before the document is written, so that a registry this save could
    // not extend leaves no unrecorded file behind.
    auto records = load_registry(*registry);
    if (!records) return fail(std::move(records.error()));
    auto created_at = unix_seconds_text(std::chrono::system_clock::now());
    if (!created_at) return fail(std::move(created_at.error()));

    // Written through the folder so that no link leads the document out of it; the length is
    // that of the file written, not of whatever the path names afterwards.
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto size = fs::write_file_inside(folder, fs::path_from_text(filename), content);
    if (!size) return fail(prefixed(kWriteFailed, size.error().text()));

    DocumentRecord record{
        .id = *created_at + "-" + std::string(filename),
        .filename = std::string(filename),
        .filepath = fs::path_text(*target),
        .file_type = file_type_of(*target),
        .size_bytes = *size,
        .source = std::string(source),
        .category = std::string(category),
        .audit_hash = std::string(audit_hash),
        .created_at = std::move(*created_at),
    };
    records->push_back(record);
    if (auto stored = store_registry(*registry, *records); !stored)
        return fail(std::move(stored.error()));
    return record;
}

Result<std::vector<DocumentRecord>> list_vault_documents(std::string_view suite) {
    auto registry = registry_path(suite);
    if (!registry) return fail(std::move(registry.error()));
    if (!metadata_readable(*registry)) return std::vector<DocumentRecord>{};
    // Held also to read: on Windows a reader's open file would make a replace fail.
    auto held = hold_registry(*registry, kReadFailed);
    if (!held) return fail(std::move(held.error()));
    return load_registry(*registry);
}

Result<bool> delete_vault_document(std::string_view suite, std::string_view doc_id) {
    auto registry = registry_path(suite);
    if (!registry) return fail(std::move(registry.error()));
    if (!metadata_readable(*registry)) return false;
    auto held = hold_registry(*registry, kUpdateFailed);
    if (!held) return fail(std::move(held.error()));

    auto records = load_registry(*registry);
    if (!records) return fail(std::move(records.error()));
    const auto found = std::find_if(records->begin(), records->end(),
                                    [&](const DocumentRecord& r) { return r.id == doc_id; });
    if (found == records->end()) return false;

    const auto filepath = std::move(found->filepath);
    records->erase(found);
    remove_stored_file(filepath, registry->parent_path());
    if (auto stored = store_registry(*registry, *records); !stored)
        return fail(std::move(stored.error()));
    return true;
}

}  // namespace kestrawind::workspace
