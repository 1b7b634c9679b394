#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace kestrawind::platform::fs {

// A failed file-system or process operation: the operating system's error number, or (code 0)
// a failure the platform layer detected itself, described by `detail`.
struct OsError {
    int code = 0;
    std::string detail;

    // "<the system's message> (os error N)", or `detail` for a failure detected here.
    std::string text() const;

    static OsError from_errno(int code) { return {code, {}}; }
    // The standard library's error as the system's own number: on Windows the library reports
    // some failures by C library numbers, which become the matching system error.
    static OsError from_error_code(const std::error_code& error);
    static OsError detected(std::string detail) { return {0, std::move(detail)}; }
};

template <class T>
using FsResult = std::expected<T, OsError>;

}  // namespace kestrawind::platform::fs
