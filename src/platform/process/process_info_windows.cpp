/*
 * Answers the same process questions on Windows through the wide-character API and turns the
 * results into UTF-8 where text is returned. Each buffer query loops: when the system reports a
 * larger size, the buffer grows and the query runs again.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/process/process_info.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::platform::process {

std::vector<std::string> command_line() {
    int count = 0;
    // The whole command line is split by the system's quoting rules. A failed split gives no
    // arguments, and the array is freed with LocalFree.
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (arguments == nullptr) return out;
    for (int i = 0; i < count; ++i)
        out.push_back(text::to_utf8(arguments[i]));
    ::LocalFree(arguments);
    return out;
}

std::optional<std::string> environment_variable(const char* name) {
    std::wstring wide_name = text::to_wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                 static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // A buffer that is too small returns the size needed including the terminator, and a fit
        // returns the count without it. A 100-character value in 64 slots returns 101, and after
        // the resize the next call returns 100.
        if (length < value.size()) {
            value.resize(length);
            // A value that is not valid UTF-16 cannot be read as text, which callers treat as
            // unset.
            return text::to_utf8_exact(value);
        }
        value.resize(length);
    }
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A truncated name returns the full buffer size, so the buffer doubles until the length
        // comes back smaller.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> executable_file_name() {
    auto path = executable_path();
    if (!path || !path->has_filename()) return std::nullopt;
    return text::to_utf8_exact(path->filename().native());
}

fs::FsResult<std::filesystem::path> current_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return std::unexpected(fs::OsError{static_cast<int>(::GetLastError()), {}});
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(length);  // the folder grew between the calls
    }
}

unsigned long process_id() {
    return ::GetCurrentProcessId();
}

}  // namespace kestrawind::platform::process
