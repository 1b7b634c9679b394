#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kestrawind::platform::json {

// The argument payload of one invocation: a JSON text (normally an object of named arguments)
// or raw bytes. The JSON text is parsed lazily, on the first argument taken, so the thread that
// receives the invocation never pays for parsing it.
//
// The bridge may carry byte arrays beside the JSON text instead of inside it (`byte_members`):
// such a member is seen by `bytes()` exactly as a JSON array of those byte values would be.
//
// Arguments may also arrive in pieces (`from_json_pieces`, `from_raw_pieces`): they are put
// together on the first argument taken, by the thread that takes it, so the thread that received
// them never copies the whole.
//
// Not thread-safe: one task owns a payload.
class Payload {
  public:
    using TextPieces = std::vector<std::string>;
    using BytePieces = std::vector<std::vector<std::uint8_t>>;

    static Payload from_json(std::string text,
                             std::map<std::string, std::vector<std::uint8_t>> byte_members = {});
    static Payload from_raw_bytes(std::vector<std::uint8_t> bytes);
    static Payload from_json_pieces(TextPieces text,
                                    std::map<std::string, BytePieces> byte_members = {});
    static Payload from_raw_pieces(BytePieces bytes);

    Payload(Payload&&) noexcept;
    Payload& operator=(Payload&&) noexcept;
    ~Payload();

    bool is_raw_bytes() const;

    // The JSON text of the arguments, whole (empty for raw bytes), for a handler that reads it
    // itself. Taken once, instead of any argument.
    std::string take_json_text();

    // Each takes one argument by key and yields it or the argument error's full rejection text,
    // "invalid args `KEY` for command `COMMAND`: ...".
    Result<std::string> text(std::string_view command, std::string_view key);
    Result<std::vector<std::uint8_t>> bytes(std::string_view command, std::string_view key);
    Result<std::uint64_t> unsigned_integer(std::string_view command, std::string_view key);

  private:
    struct Impl;
    explicit Payload(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "invalid args `KEY` for command `COMMAND`: DETAIL"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail);

}  // namespace kestrawind::platform::json
