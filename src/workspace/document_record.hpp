#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/writer.hpp"

namespace kestrawind::workspace {

// One stored document of a suite's vault. The fields are declared in the order both JSON forms
// write their keys.
struct DocumentRecord {
    std::string id;
    std::string filename;
    std::string filepath;
    std::string file_type;
    std::uint64_t size_bytes = 0;
    std::string source;
    std::string category;
    std::string audit_hash;
    std::string created_at;

    void to_json(platform::json::Writer& w) const;

    bool operator==(const DocumentRecord&) const = default;
};

// Room for a list's punctuation and keys on top of its texts, so that a large registry is written
// without repeated regrowth.
std::size_t json_size_estimate(const std::vector<DocumentRecord>& records);

// The compact form of one record: the answer of a save.
std::string document_record_to_json(const DocumentRecord& record);

// The compact form of a list ("[]" when empty): the answer of a listing.
std::string document_record_list_to_json(const std::vector<DocumentRecord>& records);

// The pretty form of a list: the registry file's whole content, "[]" when empty, no line feed
// after the closing bracket.
std::string registry_to_json(const std::vector<DocumentRecord>& records);

}  // namespace kestrawind::workspace
