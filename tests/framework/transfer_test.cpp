/*
 * Tests how IPC messages from a page cross to native commands and back. Each message is the page's
 * key followed by a one-letter kind: c for a whole call, a to announce a call's part sizes, p to
 * send a piece of a part, s to submit it, u to pull the next piece of a large answer. Replies
 * start with a status character. The IntakeTest fixture queues the intake's posted tasks and runs
 * them in send(), so each reply comes back synchronously. held() reports the bytes kept for page
 * 7, which every test sender uses, so limits and cleanup can be checked after each step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <stdexcept>

#include "framework/application.hpp"
#include "framework/client_scripts.hpp"
#include "framework/context_fixture.hpp"
#include "framework/transfer.hpp"
#include "platform/json/payload.hpp"
#include "platform/json/writer.hpp"
#include "support/fake_host.hpp"

namespace kestrawind::framework {
namespace {

using kestrawind::testing::FakeHost;
using namespace std::string_literals;

// The tests expect calls from kLocal to pass the access check and calls from kRemote to be refused
// by ACL.
constexpr const char* kLocal = "http://localhost:3000/halvane/workspace";
constexpr const char* kRemote = "http://127.0.0.1:3001/x";
// The leading 0 is the error status, so this is exactly the reply the intake gives any message it
// cannot parse.
constexpr std::string_view kMalformed = "0malformed IPC message";

// Standard padded base64 encoder, used to build payloads independently of the decoder under test.
// Each 3 input bytes become 4 output characters. For example, "A" (0x41) gives group 0x410000,
// whose top two sextets are 16 and 16, so the output is "QQ==".
std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Reading past the end is avoided: bytes i+1 and i+2 are only or'ed in when they exist, so a
    // short final group is zero-filled.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[group >> 18 & 63]);
        out.push_back(alphabet[group >> 12 & 63]);
        // A missing second or third input byte turns the matching output character into '='
        // padding rather than an encoded zero.
        out.push_back(i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[group & 63] : '=');
    }
    return out;
}

// Deterministic bytes that cover every value 0..255 and are not periodic in 3 or 4, so a
// misaligned base64 cut shows up. For example, i=9 gives (279+1)&255 = 24.
std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 7) & 255);
    return bytes;
}

// Compact identity for a byte sequence: its length, then a 64-bit hash made by xoring each byte in
// and multiplying. The handler can then answer with a short string instead of echoing large
// payloads.
std::string fingerprint(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 1469598103934665603u;
    for (auto b : bytes)
        hash = (hash ^ b) * 1099511628211u;
    return std::to_string(bytes.size()) + ":" + std::to_string(hash);
}

// Same fingerprint for text, so expected values built from std::string match what the handler
// computes from decoded bytes.
std::string fingerprint(std::string_view bytes) {
    return fingerprint(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(Base64Decoder, DecodesTextCutAnywhereAndRefusesWhatIsNotBase64) {
    const std::string bytes = pattern_bytes(301);
    // These lengths cover each remainder mod 3 (0, 1, 2 padding cases), small and large. Every cut
    // point is tried, including inside a 4-character group and at the padding.
    for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 299u, 300u, 301u}) {
        std::string text = base64(std::string_view(bytes).substr(0, length));
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            Base64Decoder decoder;
            std::vector<std::uint8_t> out;
            ASSERT_TRUE(decoder.append(std::string_view(text).substr(0, cut), out));
            ASSERT_TRUE(decoder.append(std::string_view(text).substr(cut), out));
            // complete() must be true once a whole padded text has been fed, whatever the split.
            EXPECT_TRUE(decoder.complete());
            EXPECT_EQ(std::string(out.begin(), out.end()), bytes.substr(0, length))
                << length << " cut at " << cut;
        }
    }
    struct Case {
        std::string text;
        bool valid, complete;
    };
    // valid is what append() returns. complete is only checked for valid input: an unpadded tail
    // such as "QQ" is accepted but leaves the decoder waiting for more. Padding in the middle, too
    // many '=', whitespace, NUL, newlines and the URL-safe alphabet are all refused.
    const Case cases[] = {
        {"QQ==", true, true},
        {"QUE=", true, true},
        {"QQ", true, false},
        {"Q", true, false},
        {"QQ==QQ==", false, false},
        {"QQ=A", false, false},
        {"Q===", false, false},
        {"====", false, false},
        {"QU$E", false, false},
        {"QU E", false, false},
        {std::string("QU\0E", 4), false, false},
        {"QUFB\n", false, false},
        {"QUJD-_==", false, false},
    };
    for (const auto& c : cases) {
        Base64Decoder decoder;
        std::vector<std::uint8_t> out;
        EXPECT_EQ(decoder.append(c.text, out), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(decoder.complete(), c.complete) << c.text;
        }
    }
}

TEST(CallHeader, IsReadStrictly) {
    // With false, no sizes are needed, unknown members such as "extra" are ignored, and the single
    // part is the JSON arguments.
    auto plain = parse_header(R"({"cmd":"a\nb","extra":1})", false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->command, "a\nb");
    EXPECT_EQ(plain->part_count(), 1u);
    EXPECT_TRUE(plain->is_json_part(0));

    // The part count is one per named byte member plus one final JSON part. Here that is 2 + 1 = 3
    // sizes, and only the last part is JSON.
    auto bytes = parse_header(R"({"cmd":"x","bytes":["a","b"],"sizes":[4,8,2]})", true);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->byte_members, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(bytes->sizes, (std::vector<std::uint64_t>{4, 8, 2}));
    EXPECT_TRUE(bytes->is_json_part(2));
    EXPECT_FALSE(bytes->is_json_part(0));

    // A raw call has exactly one part, which holds bytes, so it has no JSON part at all.
    auto raw = parse_header(R"({"cmd":"x","raw":true,"sizes":[4]})", true);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->raw);
    EXPECT_FALSE(raw->is_json_part(0));

    // Rejected in either mode: non-object text, a non-string or missing cmd, a bytes member that
    // is not a list of strings, a non-boolean raw, or raw combined with bytes.
    for (const char* bad : {"", "{", "[]", "\"cmd\"", R"({"cmd":1})", R"({"command":"x"})",
                            R"({"cmd":"x","bytes":"a"})", R"({"cmd":"x","bytes":[1]})",
                            R"({"cmd":"x","raw":1})", R"({"cmd":"x","raw":true,"bytes":["a"]})"}) {
        EXPECT_FALSE(parse_header(bad, false)) << bad;
    }
    // With true, sizes are required and must match the part count exactly. Each size must be a
    // non-negative integer below 9007199254740992 (2^53). A raw call with bytes is refused here
    // too.
    for (const char* bad :
         {R"({"cmd":"x"})", R"({"cmd":"x","sizes":[]})", R"({"cmd":"x","sizes":[1,2]})",
          R"({"cmd":"x","sizes":[-1]})", R"({"cmd":"x","sizes":[1.5]})",
          R"({"cmd":"x","sizes":[9007199254740992]})",
          R"({"cmd":"x","bytes":["a"],"sizes":[4]})"}) {
        EXPECT_FALSE(parse_header(bad, true)) << bad;
    }
}

TEST(ClientScripts, ShareTheNativeSidesDefinitions) {
    // The shared status characters, the request name and the piece length (262144 bytes) must
    // appear literally in the script text, so the page and the native side agree on them.
    std::string definitions = wire::script_definitions();
    for (std::string_view expected :
         {R"(ok:"1")", R"(error:"0")", R"(text:"t")", R"(large:"2")", R"(more:"+")", R"(last:"=")",
          R"(goOn:">")", R"(request:"kestrawind-request")", "pieceLength:262144"}) {
        EXPECT_NE(definitions.find(expected), std::string::npos) << expected;
    }
    EXPECT_NE(global_client_api_script().find(definitions), std::string::npos);
    // with_wire puts the definitions at the same offset whatever body follows, so they come before
    // the body.
    EXPECT_EQ(with_wire("BODY").find(definitions), with_wire("").find(definitions));
}

class IntakeTest : public ::testing::Test {
  protected:
    // host_ and bridge_ are built before intake_, which keeps a reference to bridge_; the member
    // order below makes that hold. The gate's key is "secret", and the predicate names the
    // commands that handle() serves.
    IntakeTest()
        : host_(testing::test_context()),
          bridge_(
              host_.gate("secret"), core_plugins(),
              [this](Invocation& invocation) { return handle(invocation); },
              [](std::string_view name) {
                  static const std::set<std::string, std::less<>> known = {
                      "echo_text", "echo_bytes", "big", "kept", "out_of_memory"};
                  return known.contains(name);
              }) {
        limit(Intake::kDefaultLimit);
    }

    // Replaces the intake with one capped at the given bytes per page. Anything the old intake
    // held is dropped with it, so call this before sending.
    void limit(std::size_t bytes) {
        intake_ = std::make_unique<Intake>(
            bridge_,
            [this](std::move_only_function<void()> task) { posted_.push_back(std::move(task)); },
            bytes);
    }

    // The system's commands of these tests.
    bool handle(Invocation& invocation) {
        // Records every command that reaches this handler. Calls refused by ACL, unknown or
        // malformed never show up here.
        handled.push_back(invocation.command);
        auto& payload = invocation.payload;
        const std::string& command = invocation.command;
        if (command == "echo_text") {
            auto text = payload.text(command, "text");
            std::string json;
            if (text) platform::json::append_string(json, *text);
            // A missing or non-text "text" argument becomes a failure answer carrying the
            // payload's own error message.
            invocation.respond(text ? Answer::success(json) : Answer::failure(text.error()));
        } else if (command == "echo_bytes") {
            auto bytes = payload.bytes(command, "bytes");
            if (!bytes) {
                invocation.respond(Answer::failure(bytes.error()));
                return true;
            }
            // The note is optional. If present, only its length is appended, e.g. ":2" for "ab".
            std::string answer = fingerprint(*bytes);
            if (auto note = payload.text(command, "note"))
                answer += ":" + std::to_string(note->size());
            invocation.respond(Answer::success("\"" + answer + "\""));
        } else if (command == "big") {
            std::string text;
            // Each repetition is 9 JSON bytes (é is 2, the emoji 4, then a, a backslash and a
            // quote), so the answer is 540000 bytes, well over one 262144-byte piece. Multi-byte
            // characters let piece cuts be checked.
            for (int i = 0; i < 60000; ++i)
                text += "é😀a\\\"";
            invocation.respond(Answer::success("\"" + text + "\""));
        } else if (command == "kept") {
            // Keeps the responder without answering, so a test can answer after the page is gone.
            kept.push_back(std::move(invocation.respond));
        } else if (command == "out_of_memory") {
            throw std::bad_alloc();
        } else {
            // Not one of this handler's commands.
            return false;
        }
        return true;
    }

    // Takes each task out before running it, so tasks posted while it runs are also run, in order.
    void drain() {
        while (!posted_.empty()) {
            auto task = std::move(posted_.front());
            posted_.erase(posted_.begin());
            task();
        }
    }

    // Sends one message (the key is put in front) and returns its reply, or nothing when none
    // came.
    std::optional<std::string> send(std::string_view body, const char* page = kLocal,
                                    std::string key = "secret") {
        // Shared so the reply slot outlives this frame if the intake keeps the callback. It stays
        // empty when the message is dropped unanswered.
        auto reply = std::make_shared<std::optional<std::string>>();
        // Sender id 7 is the page whose holdings held() and forget(7) refer to.
        intake_->receive(key + std::string(body), Sender{page, "main", "main", 7}, host_,
                         host_.app_, [reply](std::string text) {
                             EXPECT_FALSE(*reply) << "replied twice";
                             *reply = std::move(text);
                         });
        drain();
        return *reply;
    }

    static std::string call(std::string_view header, const std::vector<std::string>& parts) {
        // Whole-call form: "c", the header, then each part after a newline. The last part may
        // itself contain newlines.
        std::string message = "c" + std::string(header);
        for (const auto& part : parts)
            message += "\n" + part;
        return message;
    }

    // Announces a call; returns its transfer's number.
    std::string announce(std::string_view header) {
        // The go-on reply ">" is followed by the transfer's number, which later p, s and u
        // messages use.
        auto reply = send("a" + std::string(header));
        EXPECT_TRUE(reply && reply->starts_with(">")) << reply.value_or("(none)");
        return reply ? reply->substr(1) : "";
    }

    // A large answer's text, pulled piece by piece: each piece must stand alone as UTF-8.
    std::string pull_all(const std::string& number) {
        std::string text;
        // The 1000-piece cap stops a broken intake from looping forever.
        for (int pieces = 0; pieces < 1000; ++pieces) {
            auto reply = send("u" + number);
            EXPECT_TRUE(reply && (reply->starts_with("+") || reply->starts_with("=")))
                << reply.value_or("(none)").substr(0, 80);
            if (!reply || reply->size() < 1) break;
            if (reply->size() > 1) {
                // A first byte of the form 10xxxxxx would be a UTF-8 continuation byte, meaning
                // the piece began inside a character.
                EXPECT_NE(static_cast<unsigned char>((*reply)[1]) & 0xC0, 0x80)
                    << "cut in a character";
            }
            text += reply->substr(1);
            // "+" means more pieces follow; "=" marks the last one.
            if (!reply->starts_with("+")) break;
        }
        return text;
    }

    std::uint64_t held() const { return intake_->held(7); }

    FakeHost host_;
    Bridge bridge_;
    std::unique_ptr<Intake> intake_;
    std::vector<std::move_only_function<void()>> posted_;
    std::vector<std::string> handled;
    std::vector<Responder> kept;
};

TEST_F(IntakeTest, AMessageWithoutTheKeyIsDroppedUnanswered) {
    // Near misses of "secret" (empty, prefix, different case) are all dropped with no reply at
    // all, not even an error.
    for (std::string key : {"", "secreT", "secre", "Secret", "wrong!"}) {
        EXPECT_FALSE(send(call(R"({"cmd":"echo_text"})", {R"({"text":"a"})"}), kLocal, key)) << key;
    }
    EXPECT_FALSE(send("", kLocal, ""));
    EXPECT_TRUE(handled.empty());
}

TEST_F(IntakeTest, WholeCallsReachTheirCommand) {
    const std::string bytes = pattern_bytes(1000);
    struct Case {
        std::string message;
        const char* page;
        std::string reply;
    };
    const Case cases[] = {
        {call(R"({"cmd":"echo_text"})", {R"({"text":"héllo\n"})"}), kLocal, "1\"héllo\\n\""},
        // The JSON text runs to the end of the message, line breaks and all.
        {call(R"({"cmd":"echo_text"})", {"{\n\"text\":\"x\"}"}), kLocal, "1\"x\""},
        {call(R"({"cmd":"echo_bytes","bytes":["bytes"]})", {base64(bytes), R"({"note":"ab"})"}),
         kLocal, "1\"" + fingerprint(bytes) + ":2\""},
        {call(R"({"cmd":"echo_bytes","raw":true})", {"AQID"}), kLocal,
         "0invalid args `bytes` for command `echo_bytes`: command echo_bytes expected a value "
         "for key bytes but the IPC call used a bytes payload"},
        {call(R"({"cmd":"plugin:window|title"})", {"{}"}), kLocal, "1\"Main title\""},
        {call(R"({"cmd":"nope"})", {"{}"}), kLocal, "0Command nope not found"},
        {call(R"({"cmd":"echo_text"})", {R"({"text":"a"})"}), kRemote,
         "0Command echo_text not allowed by ACL"},
        // Judged before any argument is read: refused whatever its parts hold.
        {call(R"({"cmd":"echo_bytes","bytes":["bytes"]})", {"not base64!", "{}"}), kRemote,
         "0Command echo_bytes not allowed by ACL"},
        {call(R"({"cmd":"nope","raw":true})", {"@@@"}), kLocal, "0Command nope not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send(c.message, c.page), c.reply) << c.message.substr(0, 80);
    }
    // Only the first four cases reach the handler. The raw echo_bytes call does arrive but fails
    // reading its "bytes" key. The plugin command is served by core_plugins, not handle().
    EXPECT_EQ(handled,
              (std::vector<std::string>{"echo_text", "echo_text", "echo_bytes", "echo_bytes"}));
    EXPECT_EQ(held(), 0u);
}

TEST_F(IntakeTest, MalformedMessagesAreAnsweredAndLeaveNothing) {
    struct Case {
        std::string message;
        std::string reply;
    };
    // Each case is answered with kMalformed or "not found" and leaves nothing held. The p numbers
    // include 2^64, which must not wrap to a small transfer number.
    const Case cases[] = {
        {"", std::string(kMalformed)},
        {"x", std::string(kMalformed)},
        {R"(c{"cmd":"echo_text"})", std::string(kMalformed)},
        {"c{bad}\n{}", std::string(kMalformed)},
        {"c{\"cmd\":\"echo_\0text\"}\n{}"s, std::string(kMalformed)},
        {"c{\"cmd\":1}\n{}", std::string(kMalformed)},
        {call(R"({"cmd":"echo_bytes","bytes":["bytes"]})", {"!!!!", "{}"}),
         std::string(kMalformed)},
        {call(R"({"cmd":"echo_bytes","bytes":["bytes"]})", {"QQ"}), std::string(kMalformed)},
        {call(R"({"cmd":"echo_bytes","raw":true})", {"QQ"}), std::string(kMalformed)},
        {R"(a{"cmd":"echo_text"})", std::string(kMalformed)},
        {R"(a{"cmd":"echo_text","sizes":[1,2]})", std::string(kMalformed)},
        {"p", std::string(kMalformed)},
        {"p1", std::string(kMalformed)},
        {"p1:", std::string(kMalformed)},
        {"px:0:data", std::string(kMalformed)},
        {"p-1:0:data", std::string(kMalformed)},
        {"p99:0:data", "0IPC transfer 99 not found"},
        {"p18446744073709551616:0:", std::string(kMalformed)},
        {"s", std::string(kMalformed)},
        {"s1x", std::string(kMalformed)},
        {"s99", "0IPC transfer 99 not found"},
        {"u", std::string(kMalformed)},
        {"u99", "0IPC transfer 99 not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send(c.message), c.reply) << c.message;
    }
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(held(), 0u);
}

TEST_F(IntakeTest, AnnouncedCallsAreJudgedBeforeAnyPieceIsKept) {
    struct Case {
        std::string header;
        const char* page;
        std::string reply;
    };
    // Each announcement is judged before anything is reserved: ACL first (an unknown command from
    // kRemote is refused by ACL, not "not found"), then existence, then the announced size against
    // the page limit, 512 MiB by default.
    const Case cases[] = {
        {R"({"cmd":"echo_text","sizes":[1000000]})", kRemote,
         "0Command echo_text not allowed by ACL"},
        {R"({"cmd":"nope","sizes":[1000000]})", kRemote, "0Command nope not allowed by ACL"},
        {R"({"cmd":"nope","sizes":[1000000]})", kLocal, "0Command nope not found"},
        {R"({"cmd":"plugin:window|close","sizes":[1000000]})", kLocal,
         "0Command plugin:window|close not allowed by ACL"},
        // A size the page only announces is never reserved: 2 GiB, refused at once.
        {R"({"cmd":"echo_text","sizes":[2147483648]})", kLocal, "0" + page_limit_passed(512 << 20)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send("a" + c.header, c.page), c.reply) << c.header;
        EXPECT_EQ(held(), 0u);
    }
    // Pieces of calls that were never admitted find nothing to join.
    for (int piece = 0; piece < 10000; ++piece) {
        // These pieces refer to transfers 0..49, none of which exist; each is answered "not found"
        // and nothing accumulates.
        EXPECT_EQ(send("p" + std::to_string(piece % 50) + ":0:x", kRemote),
                  "0IPC transfer " + std::to_string(piece % 50) + " not found");
    }
    EXPECT_EQ(held(), 0u);
    EXPECT_TRUE(handled.empty());
}

TEST_F(IntakeTest, PiecesMakeTheCallWhole) {
    const std::string bytes = pattern_bytes(400000);
    const std::string encoded = base64(bytes);
    const std::string note(300000, 'n');
    const std::string json = R"({"note":")" + note + R"("})";
    // The base64 text is 533336 characters (133334 groups of 4). The JSON part is 300011 bytes.
    auto number =
        announce(R"({"cmd":"echo_bytes","bytes":["bytes"],"sizes":[)" +
                 std::to_string(encoded.size()) + "," + std::to_string(json.size()) + "]}");
    // At least the decoded byte size plus the JSON size is held as soon as the call is admitted.
    EXPECT_GE(held(), bytes.size() + json.size());
    // Cut anywhere: the decoder carries what a piece leaves over to the next one.
    for (auto [from, to] :
         {std::pair<std::size_t, std::size_t>{0, 1}, {1, 262143}, {262143, encoded.size()}}) {
        EXPECT_EQ(send("p" + number + ":0:" + encoded.substr(from, to - from)), ">");
    }
    EXPECT_EQ(send("p" + number + ":1:" + json.substr(0, 100000)), ">");
    EXPECT_EQ(send("p" + number + ":1:" + json.substr(100000)), ">");
    EXPECT_TRUE(handled.empty()) << "taken before it was sent";
    // The handler ran only on submit; the note length 300000 shows the two JSON pieces were joined
    // in order.
    EXPECT_EQ(send("s" + number), "1\"" + fingerprint(bytes) + ":300000\"");
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(send("s" + number), "0IPC transfer " + number + " not found");

    // A raw payload in pieces.
    auto raw = announce(R"({"cmd":"echo_bytes","raw":true,"sizes":[)" +
                        std::to_string(encoded.size()) + "]}");
    EXPECT_EQ(send("p" + raw + ":0:" + encoded), ">");
    // A raw payload has no "bytes" key to read, so the handler's argument error comes back.
    EXPECT_TRUE(send("s" + raw).value_or("").starts_with("0invalid args `bytes`"));
}

TEST_F(IntakeTest, APieceOutsideItsCallDropsTheCall) {
    struct Case {
        std::string header, piece, reply;
    };
    const std::string bytes_header = R"({"cmd":"echo_bytes","bytes":["bytes"],"sizes":[8,2]})";
    // Part 2 does not exist for two sizes. Twelve base64 characters exceed the 8 announced. Seven
    // bytes exceed the announced 2.
    const Case cases[] = {
        {bytes_header, ":2:{}", std::string(kMalformed)},            // no such part
        {bytes_header, ":0:QUFBQUFBQUFB", std::string(kMalformed)},  // more than announced
        {bytes_header, ":0:QU!B", std::string(kMalformed)},          // not base64
        {R"({"cmd":"echo_text","sizes":[2]})", ":0:1234567", std::string(kMalformed)},
    };
    for (const auto& c : cases) {
        auto number = announce(c.header);
        EXPECT_EQ(send("p" + number + c.piece), c.reply) << c.piece;
        EXPECT_EQ(send("s" + number), "0IPC transfer " + number + " not found") << c.piece;
        EXPECT_EQ(held(), 0u);
    }
    // Sent before every piece came: refused, and gone.
    auto number = announce(bytes_header);
    EXPECT_EQ(send("p" + number + ":0:QUFB"), ">");
    EXPECT_EQ(send("s" + number), kMalformed);
    EXPECT_EQ(held(), 0u);
    EXPECT_TRUE(handled.empty());
}

TEST_F(IntakeTest, LargeAnswersArePulledInPiecesCutBetweenCharacters) {
    auto reply = send(call(R"({"cmd":"big"})", {"{}"}));
    // "2" marks a large answer and "t" marks that it is one text; the rest is the transfer number
    // for u messages.
    ASSERT_TRUE(reply && reply->starts_with("2t")) << reply.value_or("(none)").substr(0, 40);
    EXPECT_GT(held(), wire::kPieceLength);
    std::string expected;
    for (int i = 0; i < 60000; ++i)
        expected += "é😀a\"";
    // A text answer crosses as the text itself, decoded.
    std::string text = pull_all(reply->substr(2));
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(send("u" + reply->substr(2)), "0IPC transfer " + reply->substr(2) + " not found");

    // Errors and JSON that is not one text keep their status; a large name comes back whole.
    std::string name(300000, 'n');
    auto refused = send(call("{\"cmd\":\"" + name + "\"}", {"{}"}));
    // "20" is a large answer whose status is an error. The 300000-character command name makes the
    // "not found" message too long for one reply.
    ASSERT_TRUE(refused && refused->starts_with("20"));
    EXPECT_EQ(pull_all(refused->substr(2)), "Command " + name + " not found");
    EXPECT_EQ(held(), 0u);
}

TEST_F(IntakeTest, APageStaysUnderItsLimit) {
    // With a 1 MiB cap (1048576 bytes) the next steps can reach the limit with a few calls.
    limit(std::size_t(1) << 20);
    const std::string refused = "0" + page_limit_passed(std::size_t(1) << 20);
    EXPECT_EQ(refused, "0IPC call refused: the page would hold more than 1 MiB in transit");
    EXPECT_EQ(send(R"(a{"cmd":"echo_text","sizes":[3000000]})"), refused);
    // Sizes that together pass any number the machine has are refused, not wrapped around.
    std::string names, sizes;
    for (int i = 0; i < 3000; ++i) {
        names += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
        // 3000 sizes of 2^53-1 sum to about 2.7×10^19, past 2^64 (about 1.8×10^19). A wrapping sum
        // could look small, so the total must be refused.
        sizes += "9007199254740991,";
    }
    EXPECT_EQ(send(R"(a{"cmd":"echo_text","bytes":[)" + names + R"(],"sizes":[)" + sizes + "2]}"),
              refused);
    EXPECT_EQ(held(), 0u);

    // Each call counts at least one piece, whatever it announces.
    auto first = announce(R"({"cmd":"echo_text","sizes":[300000]})");
    auto second = announce(R"({"cmd":"echo_text","sizes":[10]})");
    // The 10-byte call is counted as a whole 262144-byte piece, not as 10.
    EXPECT_EQ(held(), 300009u + wire::kPieceLength);
    auto third = announce(R"({"cmd":"echo_text","sizes":[300000]})");
    // Three calls hold about 862000 bytes, and a fourth 300000-byte call would pass 1048576.
    EXPECT_EQ(send(R"(a{"cmd":"echo_text","sizes":[300000]})"), refused);

    // Characters outside ASCII take more bytes than the page announced: counted as they come.
    std::string accents;
    for (int i = 0; i < 150000; ++i)
        accents += "é";
    // 150000 é characters are 300000 bytes, which fills the first call's announced size. A second
    // such piece pushes the page past its limit, so the call is dropped and its holdings freed.
    EXPECT_EQ(send("p" + first + ":0:" + accents), ">");
    EXPECT_EQ(send("p" + first + ":0:" + accents), refused);
    EXPECT_EQ(send("s" + first), "0IPC transfer " + first + " not found");
    EXPECT_EQ(held(), 300009u + wire::kPieceLength);

    // A large answer that does not fit is an error, and is not kept.
    auto big = announce(R"({"cmd":"echo_text","sizes":[200000]})");
    // A 200000-byte announcement is under one piece and counts as a piece. The 540000-byte answer
    // from big would then pass 1 MiB, so it becomes the refusal and nothing is kept for it.
    EXPECT_EQ(send(call(R"({"cmd":"big"})", {"{}"})), refused);
    EXPECT_EQ(held(), 300009u + 2 * wire::kPieceLength);
    // The calls still admitted accept pieces after the refusals.
    for (const auto& number : {second, third, big})
        EXPECT_EQ(send("p" + number + ":0:\"x\""), ">");
}

TEST_F(IntakeTest, ForgettingAPageFreesEverythingItLeft) {
    auto number = announce(R"({"cmd":"echo_text","sizes":[400000]})");
    EXPECT_EQ(send("p" + number + ":0:" + std::string(300000, ' ')), ">");
    auto large = send(call(R"({"cmd":"big"})", {"{}"}));
    ASSERT_TRUE(large && large->starts_with("2"));
    // Two calls still running when the page goes.
    std::vector<std::string> late;
    for (int i = 0; i < 2; ++i) {
        intake_->receive("secret" + call(R"({"cmd":"kept"})", {"{}"}),
                         Sender{kLocal, "main", "main", 7}, host_, host_.app_,
                         [&late](std::string text) { late.push_back(std::move(text)); });
    }
    // Holdings here are the 300000 received bytes, the large answer and the two running calls.
    EXPECT_GT(held(), 700000u);

    // forget(7) must release everything page 7 held in one step.
    intake_->forget(7);
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(send("p" + number + ":0:x"), "0IPC transfer " + number + " not found");
    EXPECT_EQ(send("u" + large->substr(2)), "0IPC transfer " + large->substr(2) + " not found");
    ASSERT_EQ(kept.size(), 2u);
    // The 400000-byte answer would need to be held for a page that no longer exists, so it becomes
    // an error. The small "true" answer is still delivered.
    kept[0](Answer::success("\"" + std::string(400000, 'x') + "\""));
    kept[1](Answer::success("true"));
    drain();
    EXPECT_EQ(late, (std::vector<std::string>{"0the page that made the call is gone", "1true"}));
    EXPECT_EQ(held(), 0u);
    // The next page of the same web view starts afresh.
    EXPECT_EQ(send(call(R"({"cmd":"echo_text"})", {R"({"text":"again"})"})), "1\"again\"");
}

TEST_F(IntakeTest, AnAllocationFailureAnswersTheCallAndTheIntakeGoesOn) {
    // The bad_alloc thrown by the handler is caught and turned into an error answer for that call
    // only.
    EXPECT_EQ(send(call(R"({"cmd":"out_of_memory"})", {"{}"})),
              "0out of memory while taking the IPC call");
    // The next call on the same intake still works.
    EXPECT_EQ(send(call(R"({"cmd":"echo_text"})", {R"({"text":"on"})"})), "1\"on\"");
}

TEST(UncaughtExceptions, EndTheProcessWithStatus101AndAMessage) {
    // EXPECT_EXIT runs the block in a child process. The exception escaping a noexcept lambda
    // calls std::terminate, and the installed handler must print the message and exit with status
    // 101.
    EXPECT_EXIT(
        {
            end_on_uncaught_exceptions();
            std::function<void()> failing = [] { throw std::runtime_error("boom in a callback"); };
            // As when an exception reaches the C frames of the main loop.
            [&failing]() noexcept { failing(); }();
        },
        ::testing::ExitedWithCode(101), "fatal error: uncaught exception: boom in a callback");
}

}  // namespace
}  // namespace kestrawind::framework
