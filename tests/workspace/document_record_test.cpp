/*
 * Tests the two JSON writers and the readers for DocumentRecord. document_record_to_json and
 * document_record_list_to_json write the compact one-line form, and registry_to_json writes the
 * indented layout kept on disk. The tests fix the field order, the minimal set of escapes, round
 * trips at both size_bytes extremes, and the rule that unknown keys are read past but never
 * written back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "workspace/document_record.hpp"
#include "workspace/registry_reader.hpp"

namespace kestrawind::workspace {
namespace {

// Every one of the nine fields is filled here. Only size_bytes can be varied, so tests can probe
// the number formatting.
DocumentRecord sample(std::uint64_t size = 1234) {
    return {
        .id = "1718000000-scan.pdf",
        .filename = "scan.pdf",
        .filepath = "/home/u/.kestrawind/workspaces/halvane/inbox/scan.pdf",
        .file_type = "pdf",
        .size_bytes = size,
        .source = "upload",
        .category = "contracts",
        .audit_hash = "abc123",
        .created_at = "1718000000",
    };
}

TEST(DocumentRecordTest, CompactFormHasEveryFieldInOrderWithoutBlanks) {
    EXPECT_EQ(document_record_to_json(sample()),
              R"({"id":"1718000000-scan.pdf","filename":"scan.pdf",)"
              R"("filepath":"/home/u/.kestrawind/workspaces/halvane/inbox/scan.pdf",)"
              R"("file_type":"pdf","size_bytes":1234,"source":"upload","category":"contracts",)"
              R"("audit_hash":"abc123","created_at":"1718000000"})");
}

TEST(DocumentRecordTest, EmptyListIsTwoBytesInBothForms) {
    EXPECT_EQ(document_record_list_to_json({}), "[]");
    EXPECT_EQ(registry_to_json({}), "[]");
}

// The registry layout has one line each for the opening bracket, the opening brace, the nine
// fields, the closing brace and the closing bracket. That makes 13 lines with no trailing newline,
// hence 12 newlines.
TEST(DocumentRecordTest, RegistryOfOneRecordIsThirteenLinesEndingWithTheBracket) {
    auto record = sample();
    // A Windows-style path checks that each backslash is doubled in the written text.
    record.filepath = R"(C:\Users\u\a.pdf)";
    const std::string expected =
        "[\n"
        "  {\n"
        "    \"id\": \"1718000000-scan.pdf\",\n"
        "    \"filename\": \"scan.pdf\",\n"
        "    \"filepath\": \"C:\\\\Users\\\\u\\\\a.pdf\",\n"
        "    \"file_type\": \"pdf\",\n"
        "    \"size_bytes\": 1234,\n"
        "    \"source\": \"upload\",\n"
        "    \"category\": \"contracts\",\n"
        "    \"audit_hash\": \"abc123\",\n"
        "    \"created_at\": \"1718000000\"\n"
        "  }\n"
        "]";
    const auto text = registry_to_json({record});
    EXPECT_EQ(text, expected);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
}

TEST(DocumentRecordTest, RegistryOfSeveralRecordsSeparatesThemWithCommas) {
    const auto text = registry_to_json({sample(1), sample(2), sample(3)});
    // Each record takes 11 lines: a brace, nine fields and a brace. Two bracket lines are added,
    // so three records give 35 lines. The newline count plus one equals that only because the text
    // has no trailing newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 11 * 3 + 2);
    // Between records, the closing brace carries the comma and the next opening brace starts its
    // own line.
    EXPECT_NE(text.find("    \"created_at\": \"1718000000\"\n  },\n  {\n    \"id\""),
              std::string::npos);
    EXPECT_EQ(text.back(), ']');
}

TEST(DocumentRecordTest, SizeExtremesAreBareDigitsAndReadBackUnchanged) {
    // The upper value is the largest std::uint64_t. It must be written as bare digits and read
    // back exactly, with no rounding through a floating-point type.
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{18446744073709551615u}}) {
        const auto record = sample(size);
        const auto compact = document_record_to_json(record);
        EXPECT_NE(compact.find("\"size_bytes\":" + std::to_string(size) + ","), std::string::npos);
        for (const auto& text :
             {registry_to_json({record}), document_record_list_to_json({record})}) {
            // Both the indented and the compact list forms must parse with the same reader.
            auto back = json_parse_document_record_list(text);
            ASSERT_TRUE(back) << back.error();
            ASSERT_EQ(back->size(), 1u);
            EXPECT_EQ(back->front(), record);
        }
    }
}

TEST(DocumentRecordTest, TextsCarryOnlyTheEscapesJsonRequires) {
    struct Case {
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"tab\there", R"("tab\there")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {"\x1b\x01\x1f", R"("\u001b\u0001\u001f")"},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"Zoë 東京 😀", "\"Zoë 東京 😀\""},
        {"", R"("")"},
        {"0123456789abcdef\"0123456789\\0123456789\x1f"
         "01234567",
         R"("0123456789abcdef\"0123456789\\0123456789\u001f01234567")"},
    };
    for (const auto& c : cases) {
        auto record = sample();
        record.filename = c.text;
        const auto compact = document_record_to_json(record);
        // The trailing comma anchors the match to the filename field, since filepath always
        // follows it.
        EXPECT_NE(compact.find("\"filename\":" + c.written + ","), std::string::npos) << compact;
        // read_document_record reads a single compact object and must reproduce the record field
        // for field.
        auto back = read_document_record(compact);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, record);
    }
}

TEST(DocumentRecordTest, WritersUseFieldOrderWhateverTheOrderRead) {
    // The keys here are in reverse order, plus an unknown "extra" key holding a nested object.
    // Reading must ignore "extra", and writing must restore the fixed field order without it.
    const std::string reversed =
        R"([{"created_at":"1718000000","audit_hash":"abc123","category":"contracts",)"
        R"("source":"upload","size_bytes":1234,"file_type":"pdf",)"
        R"("filepath":"/home/u/.kestrawind/workspaces/halvane/inbox/scan.pdf",)"
        R"("filename":"scan.pdf","id":"1718000000-scan.pdf","extra":{"kept":false}}])";
    auto records = json_parse_document_record_list(reversed);
    ASSERT_TRUE(records) << records.error();
    EXPECT_EQ(*records, std::vector<DocumentRecord>{sample()});
    EXPECT_EQ(registry_to_json(*records), registry_to_json({sample()}));
    EXPECT_EQ(registry_to_json(*records).find("extra"), std::string::npos);
}

}  // namespace
}  // namespace kestrawind::workspace
