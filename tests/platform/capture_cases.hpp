#pragma once

// What a captured run of one command line must keep and count, checked alike on every OS.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/process/process.hpp"

namespace kestrawind::platform::process {

struct CaptureCase {
    std::string line;
    std::size_t keep;
    std::string out;
    std::uint64_t out_left_out;
    std::string err;
    std::uint64_t err_left_out;
};

// Checks `run`, a capture of `c.line` that kept at most `c.keep` bytes a stream.
inline void expect_capture(const fs::FsResult<CapturedRun>& run, const CaptureCase& c) {
    ASSERT_TRUE(run.has_value()) << c.line << ": " << run.error().text();
    // Kept texts may be megabytes long: on a difference only their sizes are shown.
    EXPECT_TRUE(run->standard_output.kept == c.out)
        << c.line << ": " << run->standard_output.kept.size() << " bytes kept";
    EXPECT_EQ(run->standard_output.left_out, c.out_left_out) << c.line;
    EXPECT_TRUE(run->standard_error.kept == c.err)
        << c.line << ": " << run->standard_error.kept.size() << " bytes kept";
    EXPECT_EQ(run->standard_error.left_out, c.err_left_out) << c.line;
    EXPECT_EQ(run->exit_code, 0) << c.line;
}

}  // namespace kestrawind::platform::process
