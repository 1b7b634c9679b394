/*
 * Turns registry JSON text into DocumentRecord values in one strict pass without building a tree.
 * The Reader, built on the scanner, walks the bytes with p_ and end_; each read step either moves
 * past what it consumed or reports through fail_at and returns false, which every caller passes
 * straight up. read_list and read_single go through read_record, which picks the object or the
 * array form, and both forms fill fields through read_field, which sends the size to read_size and
 * every other field to text_field. The two public functions own the Reader and turn its error text
 * into a failed result.
 */
#include "workspace/registry_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/json/describe.hpp"
#include "platform/json/scanner.hpp"

namespace kestrawind::workspace {

namespace json = platform::json;

namespace {

// The order here is the array form's field order, and a name's index is the field number that
// read_field and text_field use.
constexpr std::array<std::string_view, 9> kFieldNames = {
    "id",     "filename", "filepath",   "file_type",  "size_bytes",
    "source", "category", "audit_hash", "created_at",
};
// The one field read as a number rather than a string.
constexpr std::size_t kSizeField = 4;
// Fewer bytes than the pretty form of a record with short texts takes.
constexpr std::size_t kTypicalRecordBytes = 160;
// Caps the reservation at 2^20 records however long the text is.
constexpr std::size_t kMostRecordsReserved = std::size_t{1} << 20;

// The expected kinds named in invalid-type and invalid-value messages.
constexpr std::string_view kExpectedList = "a sequence";
constexpr std::string_view kExpectedRecord = "struct DocumentRecord";
constexpr std::string_view kExpectedText = "a string";
constexpr std::string_view kExpectedSize = "u64";

// The registry's records read in one strict pass: the scanner reads the JSON, this maps it onto
// records. Unknown members are skipped whole, whatever their depth.
class Reader : public json::Scanner {
  public:
    explicit Reader(std::string_view text) : Scanner(text) {}

    // Records are emplaced before they are read, so on a fault `out` ends with a partly filled
    // record; both callers then drop the whole list.
    bool read_list(std::vector<DocumentRecord>& out) {
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
        if (*p_ != '[') return fail_invalid_type(kExpectedList);
        ++p_;
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
        // "[]" and "[ ]" give no records.
        if (*p_ == ']') {
            ++p_;
            return expect_end();
        }
        for (;;) {
            if (!read_record(out.emplace_back())) return false;
            skip_white_space();
            if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
            if (*p_ == ']') {
                ++p_;
                return expect_end();
            }
            if (*p_ != ',') return fail_at(p_, "expected `,` or `]`");
            ++p_;
            skip_white_space();
            if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
            // "[{…},]" fails here as a trailing comma rather than as a bad record.
            if (*p_ == ']') return fail_at(p_, "trailing comma");
        }
    }

    bool read_single(DocumentRecord& out) { return read_record(out) && expect_end(); }

  private:
    bool read_record(DocumentRecord& record) {
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
        if (*p_ == '{') return read_record_object(record);
        if (*p_ == '[') return read_record_array(record);
        return fail_invalid_type(kExpectedRecord);
    }

    bool read_record_object(DocumentRecord& record) {
        ++p_;
        // Indexed like kFieldNames; a field counts as seen only once its value has been read.
        std::array<bool, kFieldNames.size()> seen{};
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
        if (*p_ != '}') {
            for (;;) {
                // p_ is never at end_ here: both ways into the loop checked it after skipping
                // white space.
                if (*p_ != '"') return fail_at(p_, "key must be a string");
                if (!read_string(key_)) return false;
                const auto field = field_index(key_);
                // Only a repeated known field fails; a repeated unknown member is skipped again
                // without complaint. The error points at the last byte the key consumed.
                if (field < kFieldNames.size() && seen[field]) {
                    return fail_at(p_ - 1,
                                   "duplicate field `" + std::string(kFieldNames[field]) + "`");
                }
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
                if (*p_ != ':') return fail_at(p_, "expected `:`");
                ++p_;
                // An unknown key gives kFieldNames.size() from field_index, so it falls to
                // skip_value.
                if (field < kFieldNames.size()) {
                    if (!read_field(record, field)) return false;
                    seen[field] = true;
                } else if (!skip_value()) {
                    return false;
                }
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
                if (*p_ == '}') break;
                if (*p_ != ',') return fail_at(p_, "expected `,` or `}`");
                ++p_;
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
                if (*p_ == '}') return fail_at(p_, "trailing comma");
            }
        }
        // Remembers the '}' so a missing-field error points at it; the first missing field in
        // kFieldNames order is named, e.g. {"id":"a"} gives "missing field `filename`".
        const char* close = p_;
        ++p_;
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (!seen[i])
                return fail_at(close, "missing field `" + std::string(kFieldNames[i]) + "`");
        }
        return true;
    }

    // Exactly nine values in field order. For ["a","b"] the loop meets ']' at i = 2 and fails with
    // "invalid length 2".
    bool read_record_array(DocumentRecord& record) {
        ++p_;
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            skip_white_space();
            if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
            if (*p_ == ']') {
                return fail_at(p_, "invalid length " + std::to_string(i) +
                                       ", expected struct DocumentRecord with 9 elements");
            }
            if (i > 0) {
                if (*p_ != ',') return fail_at(p_, "expected `,` or `]`");
                ++p_;
                skip_white_space();
                if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
                if (*p_ == ']') return fail_at(p_, "trailing comma");
            }
            if (!read_field(record, i)) return false;
        }
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a list");
        if (*p_ == ']') {
            ++p_;
            return true;
        }
        // A tenth value is "trailing characters"; only a comma followed directly by ']' is
        // reported as a trailing comma.
        if (*p_ == ',') {
            ++p_;
            skip_white_space();
            if (p_ != end_ && *p_ == ']') return fail_at(p_, "trailing comma");
        }
        return fail_at(p_, "trailing characters");
    }

    // Linear search over nine names; answers kFieldNames.size() for an unknown key.
    static std::size_t field_index(std::string_view key) {
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (kFieldNames[i] == key) return i;
        }
        return kFieldNames.size();
    }

    // Never reached with field 4, which read_field sends to read_size first; 8 falls to the
    // default.
    std::string& text_field(DocumentRecord& record, std::size_t field) {
        switch (field) {
            case 0:
                return record.id;
            case 1:
                return record.filename;
            case 2:
                return record.filepath;
            case 3:
                return record.file_type;
            case 5:
                return record.source;
            case 6:
                return record.category;
            case 7:
                return record.audit_hash;
            default:
                return record.created_at;
        }
    }

    bool read_field(DocumentRecord& record, std::size_t field) {
        skip_white_space();
        if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
        // Checked before the quote test, so a string given for size_bytes fails as an invalid type
        // against "u64".
        if (field == kSizeField) return read_size(record.size_bytes);
        if (*p_ != '"') return fail_invalid_type(kExpectedText);
        return read_string(text_field(record, field));
    }

    // Only non-negative integers pass: -1 fails as an invalid value, 1.5 as an invalid type, both
    // pointed at the number's last byte.
    bool read_size(std::uint64_t& out) {
        if (!at_number()) return fail_invalid_type(kExpectedSize);
        json::Number number;
        if (!read_number(number)) return false;
        switch (number.kind) {
            case json::Number::Kind::unsigned_integer:
                out = number.unsigned_value;
                return true;
            case json::Number::Kind::negative_integer:
                return fail_at(p_ - 1, json::invalid_value(number.describe(), kExpectedSize));
            case json::Number::Kind::floating:
                break;
        }
        return fail_at(p_ - 1, json::invalid_type(number.describe(), kExpectedSize));
    }

    // One buffer reused for every key, so its storage carries over from key to key.
    std::string key_;
};

}  // namespace

// For a 16,000-byte text the reservation is 16,000 / 160 = 100 records.
Result<std::vector<DocumentRecord>> json_parse_document_record_list(std::string_view text) {
    Reader reader(text);
    std::vector<DocumentRecord> records;
    // Room for as many records as a registry of typical records would hold: growing a large list
    // by doubling copies it over and over, while room that stays unused is never touched.
    records.reserve(std::min(text.size() / kTypicalRecordBytes, kMostRecordsReserved));
    if (!reader.read_list(records)) return fail(reader.error_text());
    return records;
}

// The same Reader, with one record in place of the list.
Result<DocumentRecord> read_document_record(std::string_view text) {
    Reader reader(text);
    DocumentRecord record;
    if (!reader.read_single(record)) return fail(reader.error_text());
    return record;
}

}  // namespace kestrawind::workspace
