// The registry reader on arbitrary text: it must never crash, leak or hit undefined behaviour,
// every refusal must carry its position, and whatever it accepts must survive both writers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "workspace/document_record.hpp"
#include "workspace/registry_reader.hpp"

namespace {

bool has_position(const std::string& error) {
    const auto at = error.rfind(" at line ");
    return at != std::string::npos && error.find(" column ", at) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrawind::workspace;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto records = json_parse_document_record_list(text);
    if (!records) {
        if (!has_position(records.error())) __builtin_trap();
    } else {
        for (const auto& written :
             {registry_to_json(*records), document_record_list_to_json(*records)}) {
            const auto again = json_parse_document_record_list(written);
            if (!again || *again != *records) __builtin_trap();
        }
    }

    const auto record = read_document_record(text);
    if (!record) {
        if (!has_position(record.error())) __builtin_trap();
    } else {
        const auto again = read_document_record(document_record_to_json(*record));
        if (!again || *again != *record) __builtin_trap();
    }
    return 0;
}
