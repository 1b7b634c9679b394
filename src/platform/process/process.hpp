#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/os_error.hpp"

namespace kestrawind::platform::process {

// The failure text of a bare program name that no searched folder holds.
inline constexpr std::string_view kProgramNotFound = "program not found";

// ---------------------------------------------------------------------------------------------
// Portable rules, the same on every OS (process.cpp).

// The folders of a search-path value, in order, split at `separator` (':' on POSIX, ';' on
// Windows). Empty entries are dropped: they would stand for the current directory, which a
// program lookup never searches.
std::vector<std::filesystem::path> split_search_path(std::string_view value, char separator);

// The first `folder / file_name` among `folders` that `is_program_file` accepts.
std::optional<std::filesystem::path> find_program(std::string_view file_name,
                                                  std::span<const std::filesystem::path> folders);

// The command line that CreateProcessW is given, in UTF-8: `program` in double quotes, then each
// argument after one blank. An argument that is empty or holds a blank or a tab is put in double
// quotes; inside an argument a double quote gets a backslash before it, and a run of backslashes
// right before a double quote (its own or the closing one) is doubled. CommandLineToArgvW reads
// the arguments back unchanged.
std::string windows_command_line(std::string_view program, std::span<const std::string> arguments);

// `program_search_folders()` searched for `program_file_name(name)`; fails with
// `kProgramNotFound`. A name holding a separator is not looked up: it is taken as it stands.
fs::FsResult<std::filesystem::path> resolve_program(std::string_view name);

// A path as a program argument: its bytes on POSIX, UTF-8 on Windows.
std::string path_argument(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// Per OS (process_posix.cpp, process_windows.cpp).

// The file a bare program name is looked up as: the name itself on POSIX, with ".exe" added on
// Windows.
std::string program_file_name(std::string_view name);

// The folders a bare program name is looked up in, in order: the folder of our own executable,
// then (Windows) the system folder and the Windows folder, then each folder of `PATH`. Never
// the current directory.
std::vector<std::filesystem::path> program_search_folders();

// True when `path` is a file the system can start (POSIX: a regular file we may execute).
bool is_program_file(const std::filesystem::path& path);

// The interpreter that runs one command line given as a single argument after `option`:
// `sh -c` on POSIX, `cmd /C` on Windows.
struct CommandInterpreter {
    std::string_view program;
    std::string_view option;
};
CommandInterpreter command_interpreter();

// The Python interpreter's bare program name: "python3" on POSIX, "python" on Windows.
std::string_view python_program();

// A program to start. Texts are bytes on POSIX and UTF-8 on Windows. `program` is a bare name,
// looked up with `resolve_program`; the program itself receives it as its own name (argument 0).
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    // Where the program starts; nothing means our own current directory.
    std::optional<std::filesystem::path> working_dir;
};

// What a capture kept of one output stream: its first bytes, up to the bound the call gave, and
// the count of the bytes that followed them, which were read to the end and dropped.
struct CapturedOutput {
    std::string kept;
    std::uint64_t left_out = 0;
};

// What a captured run gave back.
struct CapturedRun {
    CapturedOutput standard_output;
    CapturedOutput standard_error;
    // The exit status. POSIX: the exit code, or 128 + the signal number for a program ended by a
    // signal. Windows: the 32-bit exit code read as signed.
    std::int32_t exit_code = 0;
};

// Runs `command` to its end: standard input from the null device, standard output and standard
// error each through a pipe of its own, both drained at once so that neither can fill up and stall
// the program, then the program waited for. Each stream keeps at most its first
// `keep_per_stream` bytes; the rest is still read, and only counted. No time-out. Environment
// inherited; on Windows no creation flags. The program gets the three standard streams and no
// other descriptor or handle of ours. Fails with the system's error (a missing working directory,
// a refused start, an argument holding a NUL character) or `kProgramNotFound`.
//
// A capture that fails once the program runs (no memory left, a failed read) ends the program and
// waits for it before the error is returned: no run leaves a process or a zombie behind.
//
// Thread-safe: any number of runs may go on at once; no pipe end leaks into another run's child.
fs::FsResult<CapturedRun> run_captured(const Command& command, std::size_t keep_per_stream);

// Starts `command` on its own and returns at once: all three standard streams inherited (and no
// other descriptor or handle), the environment inherited, and no console or terminal tied to it
// (POSIX: a new session; Windows: CREATE_NO_WINDOW). Nothing is waited for and nothing is kept;
// the program outlives us, and no zombie is left behind when it ends. Fails like `run_captured`.
fs::FsResult<void> spawn_detached(const Command& command);

}  // namespace kestrawind::platform::process
