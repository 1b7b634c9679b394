#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrawind::platform::json {

// A JSON number as it was read, for a value's own use or to name it in a message.
struct Number {
    enum class Kind { unsigned_integer, negative_integer, floating } kind = Kind::floating;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0;

    // As type and range messages name it ("integer `-5`", "floating point `1.5`").
    std::string describe() const;
};

// A strict forward pass over JSON text, the grammar of the standard and nothing more: no comment,
// no byte-order mark, no raw control character inside a string, no lone surrogate in a kept text.
// Every reading function returns false after recording the first fault, with the message a serde
// reader would give and where it stopped; nothing is read after that. Values skipped are passed
// over with an explicit stack of open brackets, never by recursion, so no nesting depth can
// exhaust the thread's stack.
//
// Readers of particular documents (the document registry) build on it; they see the cursor.
class Scanner {
  public:
    explicit Scanner(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    bool at_end() const { return p_ == end_; }
    // The byte at the cursor; '\0' at the end.
    char peek() const { return p_ != end_ ? *p_ : '\0'; }
    // Passes over `c` when it stands at the cursor.
    bool consume(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    const char* position() const { return p_; }
    // Moves the cursor to `where`, a position of this text.
    void seek(const char* where) { p_ = where; }

    // Whether a number begins at the cursor: a minus sign or a digit.
    bool at_number() const { return p_ != end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')); }

    void skip_white_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // Nothing but white space up to the end.
    bool expect_end();

    // How a string's escapes are read. A kept text must be made of whole characters, so a \u
    // escape of one half of a UTF-16 pair needs the other half. A dropped value's strings are,
    // like its numbers, checked for their form only: "\ud800" alone is well-formed JSON text.
    enum class Escapes { resolved, form_only };

    // Reads a JSON string, the cursor on its opening quote, resolving its escapes into `out`
    // (with `form_only`, what `out` gets is of no use).
    bool read_string(std::string& out, Escapes escapes = Escapes::resolved);

    // The literal `null`, `true` or `false`, the cursor on its first letter.
    bool read_ident(std::string_view literal);

    // Checks the number grammar from the cursor and leaves the cursor after the number.
    // `decimal` tells whether it has a fraction or an exponent.
    bool scan_number(bool& decimal);

    // Reads a number, the cursor on its first byte. A number too large for a double fails with
    // "number out of range"; one too close to zero reads as zero.
    bool read_number(Number& out);

    // Checks and passes over one well-formed value of any kind and depth. Numbers are only
    // checked for their form: their values are never used.
    bool skip_value();

    // A member's key and its colon inside a skipped value, the cursor on the key's first byte.
    bool skip_key();

    // Reads the value at the cursor, which is not of the `expected` type, to name it in the
    // message "invalid type: FOUND, expected EXPECTED".
    bool fail_invalid_type(std::string_view expected);

    // Records the fault found at `where`: the byte there counts as read; at the end of the text
    // nothing more was read. Returns false.
    bool fail_at(const char* where, std::string message);

    // The fault's message followed by " at line L column C" (lines from 1; C counts the bytes of
    // the line up to and including the one at which reading stopped, 0 before the line's first
    // byte).
    std::string error_text() const;

  protected:
    const char* begin_;
    const char* p_;
    const char* end_;

  private:
    bool read_unicode_escape(std::string& out);
    bool read_hex4(std::uint32_t& out);

    std::string scratch_;
    std::string message_;
    std::size_t error_consumed_ = 0;
};

// The value of one hexadecimal digit, or -1 for any other byte.
int hex_value(char c);

}  // namespace kestrawind::platform::json
