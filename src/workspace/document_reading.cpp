#include "workspace/document_reading.hpp"

#include <system_error>

#include "platform/fs/fs.hpp"

namespace kestrawind::workspace {

namespace fs = platform::fs;

Result<std::string> read_document_content(std::string_view filepath) {
    const auto path = fs::path_from_text(filepath);
    // Whatever keeps the metadata from being read counts as absence, a path that the system
    // refuses (one holding a NUL) included; the system's reason is not passed on.
    if (fs::holds_nul(path)) return fail("File does not exist");
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return fail("File does not exist");
    auto content = fs::read_text_file(path);
    if (!content) return fail("Failed to read file: " + content.error().text());
    return std::move(*content);
}

}  // namespace kestrawind::workspace
