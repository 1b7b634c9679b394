/*
 * Turns document records into JSON. to_json writes the nine fields as one object in declaration
 * order. The helpers hand one record or a list to the writer's compact or pretty form.
 */
#include "workspace/document_record.hpp"

namespace kestrawind::workspace {

namespace json = platform::json;

void DocumentRecord::to_json(json::Writer& w) const {
    w.begin_object();
    json::write_member(w, "id", id);
    json::write_member(w, "filename", filename);
    json::write_member(w, "filepath", filepath);
    json::write_member(w, "file_type", file_type);
    json::write_member(w, "size_bytes", size_bytes);
    json::write_member(w, "source", source);
    json::write_member(w, "category", category);
    json::write_member(w, "audit_hash", audit_hash);
    json::write_member(w, "created_at", created_at);
    w.end_object();
}

std::size_t json_size_estimate(const std::vector<DocumentRecord>& records) {
    // The 2 covers the list's brackets. Each record adds 200 plus the lengths of its eight text
    // fields; a single record whose texts total 50 bytes gives 2 + 250 = 252.
    std::size_t total = 2;
    for (const auto& r : records) {
        total += 200 + r.id.size() + r.filename.size() + r.filepath.size() + r.file_type.size() +
                 r.source.size() + r.category.size() + r.audit_hash.size() + r.created_at.size();
    }
    return total;
}

std::string document_record_to_json(const DocumentRecord& record) {
    return json::to_compact(record);
}

std::string document_record_list_to_json(const std::vector<DocumentRecord>& records) {
    return json::to_compact(records);
}

std::string registry_to_json(const std::vector<DocumentRecord>& records) {
    return json::to_pretty(records);
}

}  // namespace kestrawind::workspace
