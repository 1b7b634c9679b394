/*
 * Runs the driver on Windows. run_driver quotes the program and its arguments into one command
 * line and builds a full environment block with the changes applied. It then starts the driver on
 * input and output files through start_on_files. DriverProcess also uses start_on_files, with the
 * inherited environment, and keeps the process handle cast to an integer. Its destructor kills a
 * process that has not ended and closes the handle.
 */
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>

#include "platform/fs/fs.hpp"
#include "platform/text/wide_windows.hpp"
#include "support/driver.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::testing {

namespace {

using platform::text::to_wide;

// The argument as CommandLineToArgvW reads it back.
std::wstring quote(const std::wstring& argument) {
    std::wstring out = L"\"";
    // Backslashes are counted and written only once the next character is known: before a quote
    // they are doubled plus one, so a"b becomes "a\"b", and before anything else they stay as they
    // are.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Compares names without regard to case, so the map holds one entry per variable; a change to
// "path" replaces the value kept under PATH.
struct CaseInsensitive {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
    }
};

// This process's environment with `changes` applied, as CreateProcessW takes it.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::map<std::wstring, std::wstring, CaseInsensitive> variables;
    wchar_t* current = ::GetEnvironmentStringsW();
    // The block is a run of NUL-ended strings ended by an empty one, so the walk stops at the
    // first empty entry.
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // Entries such as "=C:=C:\dir" begin with their separator.
        auto equals = text.find(L'=', 1);
        // An entry with no separator after its first character is skipped.
        if (equals == std::wstring_view::npos) continue;
        variables[std::wstring(text.substr(0, equals))] = std::wstring(text.substr(equals + 1));
    }
    ::FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            // An empty value removes the variable; erasing a name that is not there does nothing.
            variables.erase(to_wide(name));
        } else {
            variables[to_wide(name)] = to_wide(value);
        }
    }
    std::wstring block;
    // Entries are written in the map's case-insensitive order, each one NUL-ended, and a final NUL
    // ends the block.
    for (const auto& [name, value] : variables)
        block += name + L"=" + value + L'\0';
    return block + L'\0';
}

// Starts `command_line` with the file `input` as its standard input and the file `output`, made
// anew, as its standard output, on `environment` (null: this process's). The process's handle, or
// null when it cannot start. The files' handles are closed at once, so that processes started
// after this one do not inherit them.
HANDLE start_on_files(const std::filesystem::path& input, const std::filesystem::path& output,
                      std::wstring command_line, wchar_t* environment) {
    // Both file handles are made inheritable, and CreateProcessW is told to inherit them, so the
    // child receives them as its standard handles; standard error stays this process's.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = ::CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE out = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW is tried only when both files opened; command_line is taken by value because
    // CreateProcessW may write into its buffer.
    bool started =
        in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
        ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startup, &process);
    if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (!started) return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

}  // namespace

std::vector<std::string> run_driver(
    const std::vector<std::string>& lines,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::vector<std::string>& arguments, const std::string& program) {
    TempDir dir;
    write_lines(dir.path() / "in", lines);

    std::wstring command_line = quote(to_wide(program));
    for (const auto& argument : arguments)
        command_line += L" " + quote(to_wide(argument));
    std::wstring block = environment_block(environment);
    HANDLE process =
        start_on_files(dir.path() / "in", dir.path() / "out", command_line, block.data());
    // The exit code stays 1 when the process cannot start, so that case answers as a failure.
    DWORD exit_code = 1;
    if (process != nullptr) {
        ::WaitForSingleObject(process, INFINITE);
        ::GetExitCodeProcess(process, &exit_code);
        ::CloseHandle(process);
    }
    if (exit_code != 0) return {"driver failed: " + platform::text::to_utf8(command_line)};

    return split_lines(read_file(dir.path() / "out"));
}

DriverProcess::DriverProcess(const std::filesystem::path& input,
                             const std::filesystem::path& output) {
    // A null environment lets the child inherit this process's, HOME and the suite included.
    if (HANDLE process =
            start_on_files(input, output, quote(to_wide(KESTRAWIND_INVOKE_PATH)), nullptr))
        process_ = reinterpret_cast<std::intptr_t>(process);
}

DriverProcess::~DriverProcess() {
    if (!started()) return;
    if (!ended_) kill();
    ::CloseHandle(reinterpret_cast<HANDLE>(process_));
}

bool DriverProcess::running() {
    if (!started() || ended_) return false;
    // A zero timeout only tests the handle; once the process has ended, wait records its exit
    // code.
    if (::WaitForSingleObject(reinterpret_cast<HANDLE>(process_), 0) == WAIT_TIMEOUT) return true;
    wait();
    return false;
}

bool DriverProcess::wait() {
    if (started() && !ended_) {
        HANDLE process = reinterpret_cast<HANDLE>(process_);
        ::WaitForSingleObject(process, INFINITE);
        DWORD exit_code = 1;
        ::GetExitCodeProcess(process, &exit_code);
        ended_ = true;
        succeeded_ = exit_code == 0;
    }
    return succeeded_;
}

void DriverProcess::kill() {
    if (!started() || ended_) return;
    ::TerminateProcess(reinterpret_cast<HANDLE>(process_), 137);
    wait();
}

}  // namespace kestrawind::testing
