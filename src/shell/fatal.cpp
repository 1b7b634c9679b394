/*
 * Writes the message and a line feed to standard error in a single write, then ends the process
 * with the fatal status.
 */
#include "shell/fatal.hpp"

#include <cstdio>
#include <string>

#include "platform/framework/application.hpp"

namespace kestrawind::shell {

void fatal(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    platform::framework::end_process(kFatalExitStatus);
}

}  // namespace kestrawind::shell
