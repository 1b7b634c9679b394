/*
 * Readies the driver process on Windows: both standard streams in binary mode, and HOME, when set,
 * as the home folder.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "driver/prepare.hpp"
#include "platform/fs/fs.hpp"
#include "platform/process/process_info.hpp"

namespace kestrawind::testing {

void prepare_driver_process() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    // When HOME is unset, the home folder is left as it is.
    if (auto home = kestrawind::platform::process::environment_variable("HOME")) {
        kestrawind::platform::fs::override_home_dir(
            kestrawind::platform::fs::path_from_text(*home));
    }
}

}  // namespace kestrawind::testing
