#include "platform/json/writer.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/json/scanner.hpp"

namespace kestrawind::platform::json {

namespace {

// Escape needed for each byte below 0x80; 0 means "as itself", 'u' means \u00xx.
constexpr std::array<char, 128> make_escape_table() {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}

constexpr auto kEscape = make_escape_table();

// Whether any of the eight bytes at `p` may be a control character, a quote or a backslash
// (it may answer true for none; never false for one).
bool may_need_escape(const char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    return (below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) != 0;
}

// Calls `escape(index, byte)` for each byte of `text` that a JSON string literal escapes, in
// order.
template <class Escape>
void for_each_escape(std::string_view text, Escape&& escape) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Most texts need no escape at all: pass over eight such bytes at a time.
        while (text.size() - i >= 8 && !may_need_escape(text.data() + i))
            i += 8;
        if (i == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80 && kEscape[byte] != 0) escape(i, byte);
    }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // A large text (a whole document) would otherwise be copied at every growth of `out`; room
    // that the caller reserved for the whole literal is kept as it is.
    if (text.size() > 4096 && out.capacity() - out.size() < text.size() + 2) {
        out.reserve(out.size() + text.size() + text.size() / 16 + 2);
    }
    out.push_back('"');
    std::size_t run_start = 0;
    for_each_escape(text, [&](std::size_t i, unsigned char byte) {
        if (i > run_start) out.append(text, run_start, i - run_start);
        run_start = i + 1;
        // One append per escape: a text of control characters (a stream of NUL bytes) is all
        // escapes.
        const char escape = kEscape[byte];
        if (escape == 'u') {
            const char sequence[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
            out.append(sequence, sizeof sequence);
        } else {
            const char sequence[] = {'\\', escape};
            out.append(sequence, sizeof sequence);
        }
    });
    out.append(text, run_start, text.size() - run_start);
    out.push_back('"');
}

std::size_t string_literal_size(std::string_view text) {
    std::size_t size = text.size() + 2;
    for_each_escape(text,
                    [&](std::size_t, unsigned char byte) { size += kEscape[byte] == 'u' ? 5 : 1; });
    return size;
}

std::optional<std::string> decode_string_literal(std::string_view literal) {
    if (literal.empty() || literal.front() != '"') return std::nullopt;
    Scanner scanner(literal);
    std::string out;
    // The text is never longer than its literal: one buffer, not one per growth.
    out.reserve(literal.size());
    if (!scanner.read_string(out) || !scanner.at_end()) return std::nullopt;
    return out;
}

void Writer::newline_indent() {
    out_.push_back('\n');
    out_.append(levels_.size() * 2, ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    auto& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    if (layout_ == Layout::pretty) newline_indent();
}

void Writer::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    levels_.push_back({});
}

void Writer::close(char bracket) {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (layout_ == Layout::pretty && !empty) newline_indent();
    out_.push_back(bracket);
}

Writer& Writer::begin_object() {
    open('{');
    return *this;
}

Writer& Writer::end_object() {
    close('}');
    return *this;
}

Writer& Writer::begin_array() {
    open('[');
    return *this;
}

Writer& Writer::end_array() {
    close(']');
    return *this;
}

Writer& Writer::key(std::string_view name) {
    before_value();
    append_string(out_, name);
    out_.append(layout_ == Layout::pretty ? ": " : ":");
    after_key_ = true;
    return *this;
}

Writer& Writer::string(std::string_view text) {
    before_value();
    append_string(out_, text);
    return *this;
}

Writer& Writer::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_.append("null");
    return *this;
}

namespace {

template <class Integer>
void append_decimal(std::string& out, Integer value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

}  // namespace

Writer& Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    append_decimal(out_, value);
    return *this;
}

Writer& Writer::integer(std::int64_t value) {
    before_value();
    append_decimal(out_, value);
    return *this;
}

}  // namespace kestrawind::platform::json
