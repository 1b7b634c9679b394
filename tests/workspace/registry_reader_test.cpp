/*
 * Tests json_parse_document_record_list and read_document_record, which read registry JSON into
 * DocumentRecord values. A record may be an object with named members or an array of exactly nine
 * values in field order. The helpers build inputs from good_members: object_of joins members as
 * raw JSON, record_with and record_without change or drop fields, and values_array cycles the
 * values into an array. expect_errors works out where the reader should stop and appends
 * position_after's " at line L column C" to each expected message. PositionsThatAreFixed checks
 * that arithmetic against literal positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "workspace/document_record.hpp"
#include "workspace/registry_reader.hpp"

namespace kestrawind::workspace {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// A well-formed record's members in field order, values as raw JSON.
Members good_members() {
    // The nine members follow field order, which is also the order the array form relies on.
    return {
        {"id", R"("7-a.txt")"},    {"filename", R"("a.txt")"}, {"filepath", R"("/h/a.txt")"},
        {"file_type", R"("txt")"}, {"size_bytes", "3"},        {"source", R"("upload")"},
        {"category", R"("cat")"},  {"audit_hash", R"("h")"},   {"created_at", R"("7")"},
    };
}

DocumentRecord good_record() {
    // The aggregate initialiser follows the same field order, with size_bytes 3 to match "3".
    return {"7-a.txt", "a.txt", "/h/a.txt", "txt", 3, "upload", "cat", "h", "7"};
}

// A size above 1 means a member has already been written, so a comma goes first; values are pasted
// in unchanged, which lets callers insert any raw JSON.
std::string object_of(const Members& members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1) out += ",";
        out += "\"" + key + "\":" + value;
    }
    return out + "}";
}

// The member keeps its position; a key that is not in good_members leaves the record as it was.
std::string record_with(const std::string& key, const std::string& value) {
    auto members = good_members();
    for (auto& member : members) {
        if (member.first == key) member.second = value;
    }
    return "[" + object_of(members) + "]";
}

// Members whose key is listed are dropped, and the rest keep their order.
std::string record_without(std::initializer_list<std::string> keys) {
    Members members;
    for (const auto& member : good_members()) {
        if (std::find(keys.begin(), keys.end(), member.first) == keys.end())
            members.push_back(member);
    }
    return "[" + object_of(members) + "]";
}

// Index i takes member i mod 9, so values_array(9) is one full record in array form and
// values_array(10) adds "7-a.txt" again as a tenth value.
std::string values_array(int count) {
    std::string out = "[";
    const auto members = good_members();
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        out += members[static_cast<std::size_t>(i) % members.size()].second;
    }
    return out + "]";
}

const std::string kGood = object_of(good_members());

// " at line L column C" for a reader that stopped after `consumed` bytes of `text`.
std::string position_after(const std::string& text, std::size_t consumed) {
    const auto prefix = text.substr(0, consumed);
    const auto line = 1 + std::count(prefix.begin(), prefix.end(), '\n');
    const auto last_break = prefix.rfind('\n');
    const auto column =
        last_break == std::string::npos ? prefix.size() : prefix.size() - last_break - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// One expected failure: the input, the message without its position, and the text the reader stops
// just after.
struct ErrorCase {
    std::string input;
    std::string message;
    // The reader stops right after the first occurrence of `upto` (at the end when empty).
    std::string upto;
};

// consumed is the end of the first match of upto, or the whole input when upto is empty, and it
// feeds position_after.
void expect_errors(const std::vector<ErrorCase>& cases) {
    for (const auto& c : cases) {
        std::size_t consumed = c.input.size();
        if (!c.upto.empty()) {
            const auto at = c.input.find(c.upto);
            ASSERT_NE(at, std::string::npos) << c.upto << " not in " << c.input;
            consumed = at + c.upto.size();
        }
        const auto result = json_parse_document_record_list(c.input);
        ASSERT_FALSE(result) << c.input;
        // A parse that fails must return only the error, with the position appended to the
        // message.
        EXPECT_EQ(result.error(), c.message + position_after(c.input, consumed)) << c.input;
    }
}

// Literal positions that do not go through position_after. An empty error means the input must
// parse to an empty list.
TEST(RegistryReaderTest, PositionsThatAreFixed) {
    struct Case {
        std::string input;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"[]x", "trailing characters at line 1 column 3"},
        {"[]\n\n", ""},
        {"[\n  {\n    \"id\": \"é\" \"x\"", "expected `,` or `}` at line 3 column 16"},
        {"[\n]\n", ""},
        {"[\n", "EOF while parsing a list at line 2 column 0"},
        {"[\n  null\n]", "invalid type: null, expected struct DocumentRecord at line 2 column 6"},
        {"[\n {\"ключ\": [1,\n 2,]}]", "trailing comma at line 3 column 4"},
    };
    for (const auto& c : cases) {
        const auto result = json_parse_document_record_list(c.input);
        // White space after a closing bracket, even blank lines, is allowed.
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.input << ": " << result.error();
            EXPECT_TRUE(result->empty());
        } else {
            ASSERT_FALSE(result) << c.input;
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(RegistryReaderTest, AcceptsBothRecordFormsWithWhiteSpaceAnywhere) {
    // Output of registry_to_json must read back to the same records.
    const std::string pretty = registry_to_json({good_record(), good_record()});
    const std::vector<std::string> inputs = {
        "[" + kGood + "]",
        " \t\r\n[ \n" + kGood + " ,\r\n" + values_array(9) + "\t]\n",
        pretty,
        "[" + values_array(9) + "]",
    };
    for (const auto& input : inputs) {
        auto records = json_parse_document_record_list(input);
        ASSERT_TRUE(records) << input << ": " << records.error();
        ASSERT_FALSE(records->empty());
        for (const auto& record : *records)
            EXPECT_EQ(record, good_record());
    }
}

// Unknown members are read and dropped at any depth. "ID" is also unknown, because keys are
// case-sensitive. Lone surrogates and 1e400 are accepted here only because the values are dropped;
// inside fields they fail, as later tests show.
TEST(RegistryReaderTest, SkipsUnknownMembersOfAnyDepthAndKeepsOnlyFields) {
    const std::string deep(200000, '[');
    const std::string deep_close(200000, ']');
    const std::vector<std::string> extras = {
        R"("ID":"other")",
        R"("x":{"a":[1,-2.5e-3,true,false,null,{"b":"\u00e9\ud83d\ude00"}],"c":{}})",
        R"("big":1e400)",
        // Escapes of dropped strings, keys among them, need only be well-formed.
        R"("lone":"\ud800")",
        R"("x":["\udc00\ud800x",{"\ud800":"\udfff\n"}])",
        "\"deep\":" + deep + deep_close,
        "\"deep_objects\":" +
            [] {
                std::string nested;
                for (int i = 0; i < 100000; ++i)
                    nested += "{\"k\":";
                nested += "0";
                nested += std::string(100000, '}');
                return nested;
            }(),
    };
    for (const auto& extra : extras) {
        auto members = good_members();
        // The placeholder goes in at index 4, before size_bytes, and is then replaced by the extra
        // text; 15 is the length of "placeholder":0, quotes included.
        members.insert(members.begin() + 4, {"placeholder", "0"});
        std::string text = "[" + object_of(members) + "]";
        text.replace(text.find(R"("placeholder":0)"), 15, extra);
        auto records = json_parse_document_record_list(text);
        ASSERT_TRUE(records) << extra.substr(0, 80) << ": " << records.error();
        EXPECT_EQ(*records, std::vector<DocumentRecord>{good_record()});
    }
}

TEST(RegistryReaderTest, ResolvesEscapesInKeysAndValues) {
    const std::string text =
        R"([{"i\u0064":"\"\\\/\b\f\n\r\t\u0041\u00e9\u6771\ud83d\ude00","filename":"a.txt",)"
        R"("filepath":"/h/a.txt","file_type":"txt","size_bytes":18446744073709551615,)"
        R"("source":"upload","category":"cat","audit_hash":"h","created_at":"7"}])";
    auto records = json_parse_document_record_list(text);
    ASSERT_TRUE(records) << records.error();
    EXPECT_EQ(records->front().id, "\"\\/\b\f\n\r\tAé東😀");
    // The largest u64, 2^64-1, is accepted for size_bytes.
    EXPECT_EQ(records->front().size_bytes, 18446744073709551615u);
}

// Only an array is accepted at top level; other values are named by type, and the position points
// just after the offending token.
TEST(RegistryReaderTest, ReportsTheWrongShapeOfTheList) {
    expect_errors({
        {"   ", "EOF while parsing a value", ""},
        {"{}", "invalid type: map, expected a sequence", "{"},
        {R"("a\"b")", R"(invalid type: string "a\"b", expected a sequence)", R"("a\"b")"},
        {"17", "invalid type: integer `17`, expected a sequence", "17"},
        {"null", "invalid type: null, expected a sequence", "null"},
        {"false", "invalid type: boolean `false`, expected a sequence", "false"},
        {"x", "expected value", "x"},
        {"[", "EOF while parsing a list", ""},
        {"[" + kGood, "EOF while parsing a list", ""},
        {"[" + kGood + ",", "EOF while parsing a list", ""},
        {"[" + kGood + ",]", "trailing comma", ",]"},
        {"[" + kGood + " " + kGood + "]", "expected `,` or `]`", "} {"},
        {"[,]", "expected value", "[,"},
        {"[" + kGood + "] ]", "trailing characters", "] ]"},
    });
}

TEST(RegistryReaderTest, ReportsWrongElements) {
    // A comma is inserted before the closing bracket, leaving an array-form record with a trailing
    // comma.
    auto nine_and_comma = values_array(9);
    nine_and_comma.insert(nine_and_comma.size() - 1, ",");
    // Each element must be an object or an array of exactly nine values. The first missing field
    // is reported in field order, so id comes before audit_hash. A tenth value fails as trailing
    // characters right at its opening quote, not as a wrong length.
    expect_errors({
        {"[null]", "invalid type: null, expected struct DocumentRecord", "null"},
        {"[true]", "invalid type: boolean `true`, expected struct DocumentRecord", "true"},
        {"[-1.5]", "invalid type: floating point `-1.5`, expected struct DocumentRecord", "-1.5"},
        {"[12]", "invalid type: integer `12`, expected struct DocumentRecord", "12"},
        {R"(["x"])", R"(invalid type: string "x", expected struct DocumentRecord)", R"("x")"},
        {"[{}]", "missing field `id`", "{}"},
        {record_without({"audit_hash"}), "missing field `audit_hash`", "}"},
        {record_without({"id", "audit_hash"}), "missing field `id`", "}"},
        {"[{\"id\":\"7-a.txt\"," + kGood.substr(1) + "]", "duplicate field `id`", R"(,"id")"},
        {"[[]]", "invalid length 0, expected struct DocumentRecord with 9 elements", "[]"},
        {"[" + values_array(8) + "]",
         "invalid length 8, expected struct DocumentRecord with 9 elements", "\"h\"]"},
        {"[" + values_array(10) + "]", "trailing characters", "\"7\",\""},
        {"[" + nine_and_comma + "]", "trailing comma", "\"7\",]"},
        {R"([["7-a.txt" "a.txt"]])", "expected `,` or `]`", R"(" ")"},
        {R"([["7-a.txt",]])", "trailing comma", ",]"},
    });
}

// Object and array syntax is checked the same way inside members that are being dropped, such as
// "x".
TEST(RegistryReaderTest, ReportsObjectSyntax) {
    expect_errors({
        {R"([{"id" "x"}])", "expected `:`", R"("id" ")"},
        {R"([{1:2}])", "key must be a string", "{1"},
        {R"([{"id":"a",}])", "trailing comma", ",}"},
        {R"([{"id":"a",1}])", "key must be a string", ",1"},
        {R"([{"id":"a" "b"}])", "expected `,` or `}`", R"("a" ")"},
        {R"([{"id":"a")", "EOF while parsing an object", ""},
        {R"([{"id":"a",)", "EOF while parsing an object", ""},
        {R"([{"id":)", "EOF while parsing a value", ""},
        {R"([{"x":[1 2]}])", "expected `,` or `]`", "1 2"},
        {R"([{"x":[1,]}])", "trailing comma", ",]"},
        {R"([{"x":{"a" 1}}])", "expected `:`", R"("a" 1)"},
        {R"([{"x":{"a":1,}}])", "trailing comma", ",}"},
        {R"([{"x":{1:1}}])", "key must be a string", "{1"},
        {R"([{"x":[[[)", "EOF while parsing a list", ""},
        {R"([{"x":{"a":{)", "EOF while parsing an object", ""},
        {R"([{"x":[1,)", "EOF while parsing a list", ""},
        {R"([{"x":?}])", "expected value", "?"},
    });
}

// size_bytes must be a non-negative integer no larger than u64. Any fraction or exponent, as in
// 12.0 or 1e3, makes it floating point even when whole. Integers below -2^63 or above u64 are read
// as floating point, 1e-400 rounds to 0.0 and still fails, and ±1e400 is out of range.
TEST(RegistryReaderTest, ReportsFieldTypes) {
    expect_errors({
        {record_with("created_at", "17"), "invalid type: integer `17`, expected a string", ":17"},
        {record_with("source", "null"), "invalid type: null, expected a string", ":null"},
        {record_with("source", "[1]"), "invalid type: sequence, expected a string", ":["},
        {record_with("source", "{}"), "invalid type: map, expected a string", ":{"},
        {record_with("size_bytes", R"("12")"), R"(invalid type: string "12", expected u64)",
         R"("12")"},
        {record_with("size_bytes", "12.0"), "invalid type: floating point `12.0`, expected u64",
         "12.0"},
        {record_with("size_bytes", "12.5"), "invalid type: floating point `12.5`, expected u64",
         "12.5"},
        {record_with("size_bytes", "1e3"), "invalid type: floating point `1000.0`, expected u64",
         "1e3"},
        {record_with("size_bytes", "-0"), "invalid type: floating point `-0.0`, expected u64",
         "-0"},
        {record_with("size_bytes", "-5"), "invalid value: integer `-5`, expected u64", "-5"},
        {record_with("size_bytes", "-9223372036854775808"),
         "invalid value: integer `-9223372036854775808`, expected u64", "808"},
        {record_with("size_bytes", "-9223372036854775809"),
         "invalid type: floating point `-9223372036854775808`, expected u64", "809"},
        {record_with("size_bytes", "18446744073709551616"),
         "invalid type: floating point `18446744073709551616`, expected u64", "616"},
        {record_with("size_bytes", "1e20"),
         "invalid type: floating point `100000000000000000000`, expected u64", "1e20"},
        {record_with("size_bytes", "25e-8"),
         "invalid type: floating point `0.00000025`, expected u64", "25e-8"},
        {record_with("size_bytes", "1e400"), "number out of range", "1e400"},
        {record_with("size_bytes", "-1e400"), "number out of range", "1e400"},
        {record_with("size_bytes", "1e-400"), "invalid type: floating point `0.0`, expected u64",
         "1e-400"},
        {record_with("size_bytes", "true"), "invalid type: boolean `true`, expected u64", "true"},
        {record_with("size_bytes", "{}"), "invalid type: map, expected u64", ":{"},
    });
}

// Malformed literals, numbers, escapes and raw control bytes each fail just after the offending
// text. Surrogate escapes must pair up in field values, and dropped values are still checked for
// form.
TEST(RegistryReaderTest, ReportsMalformedValues) {
    expect_errors({
        {"[tru]", "expected ident", "tru]"},
        {"[nul", "EOF while parsing a value", ""},
        {"[fals", "EOF while parsing a value", ""},
        {"[01]", "invalid number", "01"},
        {"[-]", "invalid number", "-]"},
        {"[-", "invalid number", ""},
        {"[1.]", "invalid number", "1.]"},
        {"[1e]", "invalid number", "1e]"},
        {"[1e+]", "invalid number", "1e+]"},
        {R"(["\x"])", "invalid escape", R"(\x)"},
        {R"(["\u12G4"])", "invalid escape", "12G"},
        {R"(["\u12)", "EOF while parsing a string", ""},
        {R"(["abc)", "EOF while parsing a string", ""},
        {R"(["abc\)", "EOF while parsing a string", ""},
        {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string", "\n"},
        {"[\"a\x01\"]", "control character (\\u0000-\\u001F) found while parsing a string", "\x01"},
        {R"(["\udc00"])", "lone leading surrogate in hex escape", "dc00"},
        {R"(["\ud800"])", "unexpected end of hex escape", R"(d800")"},
        {R"(["\ud800\n"])", "unexpected end of hex escape", R"(\n)"},
        {R"(["\ud800\u0041"])", "lone leading surrogate in hex escape", "0041"},
        {R"(["\ud800)", "EOF while parsing a string", ""},
        {record_with("filename", R"("\ud800")"), "unexpected end of hex escape", R"(d800")"},
        {record_with("source", R"("\ud83d\ude00\udc00")"), "lone leading surrogate in hex escape",
         "udc00"},
        // A dropped value's escapes are still checked for their form.
        {R"([{"x":"\ud800\u12G4"}])", "invalid escape", "12G"},
        {R"([{"x":{"\q":1}}])", "invalid escape", R"(\q)"},
        {R"([{"x":["\ud800)", "EOF while parsing a string", ""},
    });
}

// read_document_record reads one record in either form, white space around it allowed, and rejects
// anything after it.
TEST(RegistryReaderTest, ReadsASingleRecordAndNothingElse) {
    auto record = read_document_record(" " + kGood + "\n");
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(*record, good_record());
    auto from_array = read_document_record(values_array(9));
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(*from_array, good_record());
    EXPECT_EQ(read_document_record(kGood + "x").error(),
              "trailing characters" + position_after(kGood + "x", kGood.size() + 1));
    EXPECT_EQ(read_document_record("").error(), "EOF while parsing a value at line 1 column 0");
}

TEST(RegistryReaderTest, FailsWithoutAnyRecordsReadBeforeTheFault) {
    // The third record's id is the integer 1; the whole parse fails rather than returning the two
    // good records read before it.
    const auto text = "[" + kGood + "," + kGood + "," + record_with("id", "1").substr(1);
    EXPECT_FALSE(json_parse_document_record_list(text));
}

}  // namespace
}  // namespace kestrawind::workspace
