#pragma once

#include <string>
#include <string_view>

#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace kestrawind::workspace {

// A suite's folders as the front end sees them.
struct WorkspaceFolders {
    std::string suite;
    std::string inbox_dir;   // forward slashes
    std::string output_dir;  // forward slashes

    void to_json(platform::json::Writer& w) const;
};

// Creates the folders of the suite that `suite` names and answers where they are.
Result<WorkspaceFolders> get_workspace_folders(std::string_view suite);

// Writes `content` as the whole file `filename` inside the suite's output folder (sub-folders of
// it included, which must exist) and answers its path with forward slashes, as joined. A name
// that would land outside the output folder is refused: outside input does not choose where a
// file is written.
Result<std::string> save_workspace_output(std::string_view suite, std::string_view filename,
                                          std::string_view content);

}  // namespace kestrawind::workspace
