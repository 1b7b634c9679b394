#include "shell/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrawind::shell {

void fatal(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::_Exit(kFatalExitStatus);
}

}  // namespace kestrawind::shell
