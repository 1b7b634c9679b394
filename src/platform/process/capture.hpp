#pragma once

// The bounded capture of one output stream, shared by the per-OS spawns (not for other callers).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>

#include "platform/fs/fs.hpp"
#include "platform/process/process.hpp"

namespace kestrawind::platform::process {

// Makes room in `buffer` for `capacity` bytes, its content kept (per OS: a large buffer may ask
// the system for huge pages).
void grow_buffer(std::string& buffer, std::size_t capacity);

// Keeps the first `limit` bytes of a stream and counts the rest, which it reads into a small
// scratch area and drops: the writer never stalls on a full pipe, and memory stays within the
// bound however much the program writes.
class BoundedOutput {
  public:
    explicit BoundedOutput(std::size_t limit) : limit_(limit) {}

    // Reads once with `read(data, size)`, which puts at most `size` bytes at `data` and returns
    // how many (0 at the end of the stream, negative on failure); returns what `read` returned.
    template <class Read>
    auto read_with(Read&& read) -> decltype(read(static_cast<char*>(nullptr), std::size_t{})) {
        using Count = decltype(read(static_cast<char*>(nullptr), std::size_t{}));
        if (kept_.size() >= limit_) {
            if (scratch_.empty()) scratch_.resize(kScratchSize);
            Count got = read(scratch_.data(), scratch_.size());
            if (got > 0) left_out_ += static_cast<std::uint64_t>(got);
            return got;
        }
        make_room();
        const std::size_t old = kept_.size();
        const std::size_t room = std::min(kept_.capacity(), limit_) - old;
        Count got = 0;
        kept_.resize_and_overwrite(old + room, [&](char* data, std::size_t) {
            got = read(data + old, room);
            return old + (got > 0 ? static_cast<std::size_t>(got) : 0);
        });
        return got;
    }

    CapturedOutput take() { return {std::move(kept_), left_out_}; }

  private:
    static constexpr std::size_t kScratchSize = 256 * 1024;
    static constexpr std::size_t kClosingRoom = 256;

    void make_room();

    std::size_t limit_;
    std::string kept_;
    std::string scratch_;
    std::uint64_t left_out_ = 0;
};

// Runs `capture` (which returns fs::FsResult<void>) and turns what it throws into the error the
// call answers: a failed allocation into "out of memory", a failed system call
// of the standard library into the system's error. No C++ exception reaches the caller.
template <class Capture>
fs::FsResult<void> without_exceptions(Capture&& capture) {
    try {
        return capture();
    } catch (const std::bad_alloc&) {
        return std::unexpected(fs::out_of_memory());
    } catch (const std::system_error& error) {
        return std::unexpected(fs::OsError::from_error_code(error.code()));
    } catch (...) {
        return std::unexpected(fs::OsError::detected("the output could not be captured"));
    }
}

}  // namespace kestrawind::platform::process
