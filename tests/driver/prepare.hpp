#pragma once

namespace kestrawind::testing {

// Readies the driver's process before the first line: on Windows, standard input and output in
// binary mode (no line-end rewriting, no end of input at a Ctrl-Z byte) and HOME, when set, as
// the profile folder, as the test support's TempHome arranges it.
void prepare_driver_process();

}  // namespace kestrawind::testing
