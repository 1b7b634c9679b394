#pragma once

#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "workspace/document_record.hpp"

namespace kestrawind::workspace {

// Reads a registry text: a JSON array whose elements are records, each an object of the nine
// fields in any order (other members are skipped, nested to any depth) or an array of the nine
// values in field order. On the first fault gives no list, only the message followed by
// " at line L column C" (lines from 1; C counts the bytes of the line up to and including the
// one at which reading stopped, 0 before the line's first byte).
Result<std::vector<DocumentRecord>> json_parse_document_record_list(std::string_view text);

// Reads a text that holds one record (in either form) and nothing else, with the same messages.
Result<DocumentRecord> read_document_record(std::string_view text);

}  // namespace kestrawind::workspace
