/*
 * Checks the JSON layer: how append_string and Writer escape and lay out values, how the describe
 * functions name a found value, how Payload's typed readers accept or reject command arguments,
 * and how decode_string_literal reads back what the writer writes. A rejection text is a prefix
 * naming the key and the command, then either a missing-key note or "invalid type"/"invalid value"
 * built from a describe text and the expected type. Payloads come from one JSON text, from pieces
 * of it, or from raw bytes, with byte members carried beside the JSON.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/describe.hpp"
#include "platform/json/payload.hpp"
#include "platform/json/writer.hpp"

namespace json = kestrawind::platform::json;

namespace {

TEST(JsonWriter, EscapesExactlyWhatJsonRequires) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {"/ and \x7f stay", "\"/ and \x7f stay\""},
        {"h\xC3\xA9 \xF0\x9F\x98\x80", "\"h\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        std::string out;
        json::append_string(out, c.input);
        EXPECT_EQ(out, c.expected) << c.input;
    }
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
    // The same chain of calls runs under each layout, each key followed by its value, and take
    // returns the finished text.
    auto write = [](json::Writer::Layout layout) {
        json::Writer w(layout);
        w.begin_array();
        // The largest u64 goes through unsigned_integer and is written in full digits, not in a
        // floating form.
        w.begin_object().key("id").string("x").key("n").unsigned_integer(18446744073709551615u);
        w.key("none").null().key("list").begin_array().end_array().key("flag").boolean(false);
        w.end_object();
        w.integer(-5);
        w.end_array();
        return w.take();
    };
    EXPECT_EQ(write(json::Writer::Layout::compact),
              R"([{"id":"x","n":18446744073709551615,"none":null,"list":[],"flag":false},-5])");
    // Pretty layout indents by two spaces per level and writes ": " after a key, but an empty
    // array stays "[]" on one line.
    EXPECT_EQ(write(json::Writer::Layout::pretty),
              "[\n  {\n    \"id\": \"x\",\n    \"n\": 18446744073709551615,\n    \"none\": null,\n"
              "    \"list\": [],\n    \"flag\": false\n  },\n  -5\n]");
    // An empty vector becomes "[]" and an empty optional below becomes null.
    EXPECT_EQ(json::to_pretty(std::vector<std::string>{}), "[]");
    EXPECT_EQ(json::to_compact(std::optional<std::string>{}), "null");
}

TEST(JsonDescribe, NamesFoundValues) {
    EXPECT_EQ(json::describe_null(), "null");
    EXPECT_EQ(json::describe_boolean(true), "boolean `true`");
    EXPECT_EQ(json::describe_integer(-5), "integer `-5`");
    EXPECT_EQ(json::describe_unsigned(18446744073709551615u), "integer `18446744073709551615`");
    // A float with no fraction keeps ".0", so 12.0 reads as a float and not as the integer 12.
    EXPECT_EQ(json::describe_float(12.5), "floating point `12.5`");
    EXPECT_EQ(json::describe_float(12.0), "floating point `12.0`");
    EXPECT_EQ(json::describe_float(-0.0), "floating point `-0.0`");
    EXPECT_EQ(json::describe_float(1234567890123456.0), "floating point `1234567890123456.0`");
    // 0.1 comes out as its shortest round-trip digits, not the longer exact binary value.
    EXPECT_EQ(json::describe_float(0.1), "floating point `0.1`");
    // Plain decimal, never an exponent form.
    EXPECT_EQ(json::describe_float(1e16), "floating point `10000000000000000`");
    EXPECT_EQ(json::describe_float(-1e20), "floating point `-100000000000000000000`");
    EXPECT_EQ(json::describe_float(1.5e-7), "floating point `0.00000015`");
    EXPECT_EQ(json::format_float(1.7976931348623157e308).size(), 309u);
    // The smallest subnormal needs 323 zeros after the point before its single digit 5.
    EXPECT_EQ(json::format_float(-5e-324), "-0." + std::string(323, '0') + "5");
    // describe_string quotes the text with the same escaping as append_string.
    EXPECT_EQ(json::describe_string("a\"b\\c"), R"(string "a\"b\\c")");
    EXPECT_EQ(json::describe_sequence(), "sequence");
    EXPECT_EQ(json::describe_map(), "map");
}

// One table over the argument types and everything that can be wrong with a value.
TEST(JsonPayload, ArgumentRejectionTexts) {
    enum Kind { text, bytes, u64 };
    struct Case {
        Kind kind;
        std::string payload;
        std::string expected;  // empty: accepted
    };
    const std::string p = "invalid args `k` for command `cmd`: ";
    // A payload that is not an object, or a key differing only in case, counts as a missing key; a
    // value of the wrong kind is "invalid type", a right-kind number out of range is "invalid
    // value". Integers beyond 64 bits are read as floats, so 2^64 is a type error and
    // -9223372036854775809 is described as -9223372036854775808, its nearest double.
    const Case cases[] = {
        {text, R"({"k":"v"})", ""},
        {text, R"({})", p + "command cmd missing required key k"},
        {text, R"([1])", p + "command cmd missing required key k"},
        {text, R"(null)", p + "command cmd missing required key k"},
        {text, R"({"K":"v"})", p + "command cmd missing required key k"},
        {text, R"({"k":null})", p + "invalid type: null, expected a string"},
        {text, R"({"k":5})", p + "invalid type: integer `5`, expected a string"},
        {text, R"({"k":true})", p + "invalid type: boolean `true`, expected a string"},
        {text, R"({"k":[]})", p + "invalid type: sequence, expected a string"},
        {text, R"({"k":{}})", p + "invalid type: map, expected a string"},
        {u64, R"({"k":3})", ""},
        {u64, R"({"k":18446744073709551615})", ""},
        {u64, R"({"k":-1})", p + "invalid value: integer `-1`, expected u64"},
        {u64, R"({"k":2.5})", p + "invalid type: floating point `2.5`, expected u64"},
        {u64, R"({"k":2.0})", p + "invalid type: floating point `2.0`, expected u64"},
        {u64, R"({"k":18446744073709551616})",
         p + "invalid type: floating point `18446744073709551616`, expected u64"},
        // Each number is read for what it is, whatever the numbers beside it are.
        {u64, R"({"k":1000000000000000000,"other":100000000000000000000})", ""},
        {u64, R"({"other":[-9223372036854775809],"k":18446744073709551615})", ""},
        {u64, R"({"k":-9223372036854775808,"other":18446744073709551616})",
         p + "invalid value: integer `-9223372036854775808`, expected u64"},
        {u64, R"({"k":-9223372036854775809})",
         p + "invalid type: floating point `-9223372036854775808`, expected u64"},
        {u64, R"({"k":100000000000000000000,"other":1})",
         p + "invalid type: floating point `100000000000000000000`, expected u64"},
        {u64, R"({"k":1e18})",
         p + "invalid type: floating point `1000000000000000000`, expected u64"},
        {u64, R"({"k":1e-7})", p + "invalid type: floating point `0.0000001`, expected u64"},
        {u64, R"({"k":"2"})", p + R"(invalid type: string "2", expected u64)"},
        {bytes, R"({"k":[0,255]})", ""},
        {bytes, R"({"k":[]})", ""},
        {bytes, R"({"k":"abc"})", p + R"(invalid type: string "abc", expected a sequence)"},
        {bytes, R"({"k":[1,256]})", p + "invalid value: integer `256`, expected u8"},
        {bytes, R"({"k":[-1]})", p + "invalid value: integer `-1`, expected u8"},
        {bytes, R"({"k":[1.5]})", p + "invalid type: floating point `1.5`, expected u8"},
        {bytes, R"({"k":[null]})", p + "invalid type: null, expected u8"},
        {bytes, R"({"k":[1,18446744073709551616]})",
         p + "invalid type: floating point `18446744073709551616`, expected u8"},
    };
    for (const auto& c : cases) {
        auto payload = json::Payload::from_json(c.payload);
        std::string error;
        switch (c.kind) {
            case text:
                if (auto r = payload.text("cmd", "k"); !r) error = r.error();
                break;
            case bytes:
                if (auto r = payload.bytes("cmd", "k"); !r) error = r.error();
                break;
            case u64:
                if (auto r = payload.unsigned_integer("cmd", "k"); !r) error = r.error();
                break;
        }
        EXPECT_EQ(error, c.expected) << c.payload;
    }
}

TEST(JsonPayload, RawBytesPayloadAndCarriedByteMembers) {
    // A raw-bytes payload has no keys, so a text read gets its own message naming the bytes
    // payload instead of a missing key.
    auto raw = json::Payload::from_raw_bytes({1, 2, 3});
    EXPECT_EQ(raw.text("save", "filename").error(),
              "invalid args `filename` for command `save`: command save expected a value for key "
              "filename but the IPC call used a bytes payload");

    // The "bytes" member comes from the map beside the JSON, while "name" still comes from the
    // JSON text.
    auto carried = json::Payload::from_json(R"({"name":"a"})", {{"bytes", {7, 8}}});
    EXPECT_EQ(carried.bytes("save", "bytes").value(), (std::vector<std::uint8_t>{7, 8}));
    EXPECT_EQ(carried.text("save", "name").value(), "a");
}

TEST(JsonPayload, PiecesReadAsTheWhole) {
    // The JSON is split inside a key and inside a string with an empty piece between, and the byte
    // member comes in three pieces, one empty; reads must match the joined text and give bytes 7,
    // 8, 9.
    auto pieces = json::Payload::from_json_pieces({R"({"na)", R"(me":"a)", "", R"(b","n":12})"},
                                                  {{"bytes", {{7}, {}, {8, 9}}}});
    EXPECT_FALSE(pieces.is_raw_bytes());
    EXPECT_EQ(pieces.text("save", "name").value(), "ab");
    EXPECT_EQ(pieces.unsigned_integer("save", "n").value(), 12u);
    EXPECT_EQ(pieces.bytes("save", "bytes").value(), (std::vector<std::uint8_t>{7, 8, 9}));

    auto text = json::Payload::from_json_pieces({"[1,", "2]"});
    EXPECT_EQ(text.take_json_text(), "[1,2]");
    auto nothing = json::Payload::from_json_pieces({});
    // No pieces means no valid JSON, so a read fails with the usual prefix; the rest of the text
    // is left unpinned.
    EXPECT_TRUE(nothing.text("save", "name")
                    .error()
                    .starts_with("invalid args `name` for command `save`: "));

    auto raw = json::Payload::from_raw_pieces({{1}, {2, 3}});
    EXPECT_TRUE(raw.is_raw_bytes());
    // Raw pieces hold no JSON, so the JSON text is empty and no named byte member can be read.
    EXPECT_EQ(raw.take_json_text(), "");
    EXPECT_FALSE(raw.bytes("save", "bytes"));
}

TEST(JsonPayload, ValuesComeBackUnescaped) {
    auto payload = json::Payload::from_json(R"({"k":"a\"b\\c\u00e9\ud83d\ude00\n","n":7})");
    EXPECT_EQ(payload.text("cmd", "k").value(), "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_EQ(payload.unsigned_integer("cmd", "n").value(), 7u);

    // Digits in texts and keys stay as sent beside an integer too big for 64 bits.
    auto big = json::Payload::from_json(
        R"({"k":"100000000000000000000","1000000000000000000000":1,"n":10000000000000000000,)"
        R"("x":100000000000000000000})");
    EXPECT_EQ(big.text("cmd", "k").value(), "100000000000000000000");
    EXPECT_EQ(big.unsigned_integer("cmd", "1000000000000000000000").value(), 1u);
    // 10000000000000000000 is below the u64 maximum, so it is read exactly, though x beside it is
    // too big for 64 bits.
    EXPECT_EQ(big.unsigned_integer("cmd", "n").value(), 10000000000000000000u);
}

}  // namespace

namespace {

// Large byte arrays are read by a fast path; whatever it meets, the answer must be the one the
// general reader gives for the same value.
TEST(JsonPayload, LargeByteArraysReadLikeAnyOther) {
    // The array holds 40000 elements i % 256, so its last element is 39999 % 256 = 63.
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += (i ? "," : "") + std::to_string(i % 256);
    const std::string p = "invalid args `bytes` for command `save`: ";
    struct Case {
        std::string insert;  // placed before the last element
        std::string error;   // empty: accepted
    };
    // "1e2" has an integral value but an exponent, so it is a float and is described as 100.0.
    const Case cases[] = {
        {"", ""},
        {" 7 ,\n", ""},
        {"256,", p + "invalid value: integer `256`, expected u8"},
        {"1000,", p + "invalid value: integer `1000`, expected u8"},
        {"-1,", p + "invalid value: integer `-1`, expected u8"},
        {"1.0,", p + "invalid type: floating point `1.0`, expected u8"},
        {"1e2,", p + "invalid type: floating point `100.0`, expected u8"},
        {"\"x\",", p + "invalid type: string \"x\", expected u8"},
        {"null,", p + "invalid type: null, expected u8"},
        {"[1],", p + "invalid type: sequence, expected u8"},
    };
    for (const auto& c : cases) {
        auto last = big.rfind(',');
        // The insert goes right after the last comma and carries its own trailing comma, so for
        // "256," the tail reads "...,256,63".
        std::string array = big.substr(0, last + 1) + c.insert + big.substr(last + 1);
        for (const std::string& shape :
             {R"({"a":"x\"]","bytes":[)" + array + R"(],"z":{"k":[1,2]}})",
              R"({"bytes" : [ )" + array + " ] }"}) {
            auto payload = json::Payload::from_json(shape);
            auto bytes = payload.bytes("save", "bytes");
            if (c.error.empty()) {
                ASSERT_TRUE(bytes.has_value()) << bytes.error();
                // An accepted insert adds one element, so " 7 ,\n" gives 40001 bytes.
                EXPECT_EQ(bytes->size(), c.insert.empty() ? 40000u : 40001u);
                EXPECT_EQ(bytes->back(), (39999 % 256));
            } else {
                ASSERT_FALSE(bytes.has_value()) << c.insert;
                EXPECT_EQ(bytes.error(), c.error) << c.insert;
            }
        }
    }
    // A lifted member is still an array to a reader that wants text.
    auto payload = json::Payload::from_json(R"({"bytes":[)" + big + "]}");
    EXPECT_EQ(payload.text("save", "bytes").error(),
              "invalid args `bytes` for command `save`: invalid type: sequence, expected a string");
}

}  // namespace

namespace {

TEST(JsonStringLiteral, DecodesWhatTheWriterWrites) {
    const std::string texts[] = {
        "",
        "plain",
        "a\"b\\c/d",
        "\b\t\n\f\r",
        std::string("\x00\x1f\x7f", 3),
        "h\xC3\xA9 \xF0\x9F\x98\x80",
    };
    for (const auto& text : texts) {
        std::string literal;
        json::append_string(literal, text);
        // Whatever append_string writes, decode_string_literal must turn back into the original
        // bytes, NUL and 0x7f included.
        EXPECT_EQ(json::decode_string_literal(literal), text);
    }
    // The decoder also takes forms the writer never emits: uppercase hex digits and an escaped
    // slash.
    EXPECT_EQ(json::decode_string_literal(R"("\ud83d\ude00\u00E9\/")"),
              "\xF0\x9F\x98\x80\xC3\xA9/");
    for (std::string_view bad : {"", "\"", "x", "\"a", R"("a"b")", R"("\x")", R"("\ud83d")",
                                 R"("\ude00")", R"("\u12")", "[\"a\"]"}) {
        EXPECT_FALSE(json::decode_string_literal(bad).has_value()) << bad;
    }
}

}  // namespace
