#pragma once

// The stand-in engine's control protocol (README.md): one line per record or command, UTF-8 on
// the wire, texts as JSON strings so that any character (a lone surrogate included) survives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrawind::testing::standin {

// A JSON array written value by value, from the UTF-16 texts COM hands over.
class JsonArray {
  public:
    JsonArray& text(std::wstring_view value);
    JsonArray& text_or_null(const wchar_t* value);
    JsonArray& number(std::int64_t value);
    JsonArray& boolean(bool value);
    JsonArray& null();
    // An already-encoded JSON value.
    JsonArray& raw(std::string_view json);
    std::string str() const { return out_ + "]"; }

  private:
    void separate();
    std::string out_ = "[";
};

// `value` as a JSON string (UTF-8, lone surrogates as \u escapes).
std::string json_string(std::wstring_view value);

// One command line: a word, a view number, then arguments that are JSON strings or bare words
// (numbers). Nothing when the line does not have that shape.
struct Command {
    std::string name;
    std::uint64_t view = 0;
    std::vector<std::wstring> arguments;
};
std::optional<Command> parse_command(std::string_view line);

// Takes every complete line (without its newline) out of `pending`, which keeps the rest.
std::vector<std::string> take_lines(std::string& pending);

// Wildcard match of the engine's web resource filters: `*` any run, `?` one character.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text);

}  // namespace kestrawind::testing::standin
