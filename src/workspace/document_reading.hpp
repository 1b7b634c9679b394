#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrawind::workspace {

// The whole content of the UTF-8 text file at `filepath`, taken exactly as given (a relative path
// is resolved against the process's current folder). Not bound to any workspace folder: it reads
// whatever the user's account may read.
Result<std::string> read_document_content(std::string_view filepath);

}  // namespace kestrawind::workspace
