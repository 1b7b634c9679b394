#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrawind::platform::json {

// Appends `text` as a JSON string literal: quotes around it, a backslash before `"` and `\`,
// \b \t \n \f \r, \u00xx (lower-case hex) for the other characters below U+0020, everything
// else (`/` and U+007F included) as itself.
void append_string(std::string& out, std::string_view text);

// How many bytes `append_string` appends for `text`.
std::size_t string_literal_size(std::string_view text);

// The text of a JSON string literal (`"..."`, the whole of `literal`), or nothing when it is not
// one. Resolves every JSON escape, surrogate pairs included; a raw control character or a lone
// surrogate makes it no literal.
std::optional<std::string> decode_string_literal(std::string_view literal);

// Streaming JSON writer. Compact: no blank or line break anywhere. Pretty: two blanks of
// indentation per level, one member or element per line, `": "` after keys, a single line feed
// as line break and none after the last bracket; an empty list or object stays `[]` / `{}`.
class Writer {
  public:
    enum class Layout { compact, pretty };

    explicit Writer(Layout layout = Layout::compact) : layout_(layout) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view name);

    Writer& string(std::string_view text);
    Writer& boolean(bool value);
    Writer& null();
    Writer& unsigned_integer(std::uint64_t value);
    Writer& integer(std::int64_t value);

    // Reserves room for a large answer up front.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline_indent();

    Layout layout_;
    std::string out_;
    struct Level {
        bool empty = true;
    };
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// The JSON form of the values command bodies answer with. Records provide
// `void to_json(Writer&) const`; everything else has an overload here.
inline void write_value(Writer& w, std::string_view v) {
    w.string(v);
}
inline void write_value(Writer& w, const std::string& v) {
    w.string(v);
}
inline void write_value(Writer& w, const char* v) {
    w.string(v);
}
inline void write_value(Writer& w, bool v) {
    w.boolean(v);
}
inline void write_value(Writer& w, std::nullptr_t) {
    w.null();
}
inline void write_value(Writer& w, std::uint64_t v) {
    w.unsigned_integer(v);
}
inline void write_value(Writer& w, std::int64_t v) {
    w.integer(v);
}
inline void write_value(Writer& w, int v) {
    w.integer(v);
}
inline void write_value(Writer& w, unsigned v) {
    w.unsigned_integer(v);
}

template <class T>
requires requires(const T& t, Writer& w) {
    t.to_json(w);
}
void write_value(Writer& w, const T& record) {
    record.to_json(w);
}

template <class T>
void write_value(Writer& w, const std::optional<T>& v) {
    if (v) {
        write_value(w, *v);
    } else {
        w.null();
    }
}

template <class T>
void write_value(Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const auto& item : list)
        write_value(w, item);
    w.end_array();
}

// Writes `key` and then `value` as the next member of the open object.
template <class T>
void write_member(Writer& w, std::string_view key, const T& value) {
    w.key(key);
    write_value(w, value);
}

// Reserves room for a large value's text before it is written: a type with a
// `std::size_t json_size_estimate(const T&)` beside it (found by argument-dependent lookup) tells
// how much, so that a long list is written without repeated regrowth.
template <class T>
void reserve_for(Writer& w, const T& value) {
    if constexpr (requires { json_size_estimate(value); }) w.reserve(json_size_estimate(value));
}

template <class T>
std::string to_compact(const T& value) {
    Writer w;
    reserve_for(w, value);
    write_value(w, value);
    return w.take();
}

template <class T>
std::string to_pretty(const T& value) {
    Writer w(Writer::Layout::pretty);
    reserve_for(w, value);
    write_value(w, value);
    return w.take();
}

}  // namespace kestrawind::platform::json
