#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "workspace/document_record.hpp"

namespace kestrawind::workspace {

// Stores `bytes` in the vault of the suite that `suite` names: into the output folder when `source`
// upper-cases to "GENERATED", else into the inbox, under `filename` (which must stay inside that
// folder), and appends its record to the suite's registry. Answers the record appended.
//
// A registry that exists but cannot be read or parsed fails the save before anything is written.
// Safe from any thread and any process: every read and rewrite of one registry takes turns with
// the others, inside this process and across every process of the user.
Result<DocumentRecord> save_vault_document(std::string_view suite, std::string_view filename,
                                           std::span<const std::uint8_t> bytes,
                                           std::string_view source, std::string_view category,
                                           std::string_view audit_hash);

// The records of `suite`'s vault in registry order; none when there is no registry. Creates
// nothing.
Result<std::vector<DocumentRecord>> list_vault_documents(std::string_view suite);

// Removes from `suite`'s vault the first record whose id is `doc_id` and, when it lies in the
// suite's inbox or output folder, the file it names. False when no record has that id or there is
// no registry.
Result<bool> delete_vault_document(std::string_view suite, std::string_view doc_id);

// The extension of the path's last component, letter case kept: "unknown" when it has no dot or
// only a leading one, "" when it ends with a dot.
std::string file_type_of(const std::filesystem::path& path);

// Whole seconds since 1970-01-01 00:00:00 UTC as decimal digits; fails for an earlier time.
Result<std::string> unix_seconds_text(std::chrono::system_clock::time_point now);

}  // namespace kestrawind::workspace
