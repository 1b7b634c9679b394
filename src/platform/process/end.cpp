#include "platform/process/end.hpp"

#include <cstdio>
#include <cstdlib>

namespace kestrawind::platform::process {

void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void fatal(std::string_view message) {
    // What the program wrote before stays ahead of the report.
    std::fflush(stdout);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    end_process(kFatalExitStatus);
}

}  // namespace kestrawind::platform::process
