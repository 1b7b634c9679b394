#pragma once

// How a page's calls reach the bridge and their answers go back, as text both ways. The page's
// client hands each message to the isolated client, which puts the invocation key in front and
// posts it; what follows the key is one kind character and the rest:
//
//   c HEADER \n PART \n ... \n PART   a whole call: base64 parts of the byte arguments in the
//                                     header's order, then the JSON text of the arguments (or
//                                     the base64 of a raw payload), which runs to the end
//   a HEADER                          a call whose parts follow in pieces; HEADER has their sizes
//   p TRANSFER : PART : TEXT          one piece of one part of an announced call
//   s TRANSFER                        every piece is there: take the call
//   u ANSWER                          the next piece of a large answer
//
// HEADER is a JSON object: {"cmd": name, "bytes": [names], "raw": true, "sizes": [lengths]}.
// Every reply starts with one of the status characters below. The window backend only moves
// these strings; everything else happens here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bridge.hpp"
#include "platform/json/payload.hpp"

namespace kestrawind::framework {

namespace wire {

// Message kinds.
inline constexpr char kCall = 'c';
inline constexpr char kAnnounce = 'a';
inline constexpr char kPiece = 'p';
inline constexpr char kSend = 's';
inline constexpr char kPull = 'u';

// Reply statuses.
inline constexpr char kOk = '1';     // the JSON text of the answer follows
inline constexpr char kError = '0';  // the error text follows
inline constexpr char kText = 't';   // a text answer follows as itself (large answers)
inline constexpr char kLarge = '2';  // the answer's status and its number follow: pull it
inline constexpr char kMore = '+';   // a piece of a large answer; more follow
inline constexpr char kLast = '=';   // the last piece of a large answer
inline constexpr char kGoOn = '>';   // an announced call may send its pieces (its transfer's
                                     // number follows), or a piece was taken

// Large texts cross in pieces of this many characters (UTF-16 units from the page, UTF-8 bytes
// to it): small enough that one piece keeps the native main loop busy only briefly.
inline constexpr std::size_t kPieceLength = std::size_t(1) << 18;

// The DOM events on the page's top-level document that carry messages between the page's client
// and the isolated client: "ID:MESSAGE" one way, "ID:REPLY" the other.
inline constexpr std::string_view kRequestEvent = "kestrawind-request";
inline constexpr std::string_view kReplyEvent = "kestrawind-reply";

// `var WIRE = {...};`: the definitions above for the page's scripts.
std::string script_definitions();

}  // namespace wire

// Texts a page's call may be rejected with by the transfer itself.
inline constexpr std::string_view kMalformedMessage = "malformed IPC message";
inline constexpr std::string_view kOutOfMemory = "out of memory while taking the IPC call";
inline constexpr std::string_view kPageGone = "the page that made the call is gone";
std::string transfer_not_found(std::uint64_t transfer);
std::string page_limit_passed(std::size_t limit);

// Decodes base64 that may arrive in pieces cut anywhere. Strict: a character outside the
// alphabet, or anything after the padding, is an error.
class Base64Decoder {
  public:
    // Appends the bytes `text` completes to `out`; false on text that is not base64.
    bool append(std::string_view text, std::vector<std::uint8_t>& out);
    // Whether the text so far ends on a whole group of four characters.
    bool complete() const { return count_ == 0; }

  private:
    std::uint32_t bits_ = 0;
    int count_ = 0;
    int padding_ = 0;
    bool ended_ = false;
};

// A call as its header describes it.
struct CallHeader {
    std::string command;
    std::vector<std::string> byte_members;  // arguments sent as base64 beside the JSON text
    bool raw = false;                       // the payload is raw bytes, as base64
    std::vector<std::uint64_t> sizes;       // announced: the length of each part

    std::size_t part_count() const { return raw ? 1 : byte_members.size() + 1; }
    bool is_json_part(std::size_t part) const { return !raw && part == byte_members.size(); }
};

// Reads a header; `announced` ones must give the size of every part.
std::optional<CallHeader> parse_header(std::string_view json, bool announced);

// An answer made ready for the page on the thread that answered: small ones are the reply
// itself, large ones wait to be pulled.
struct PreparedAnswer {
    bool large = false;
    char status = wire::kError;
    std::string text;  // the reply (small), or the answer's text (large)
};
PreparedAnswer prepare_answer(Answer answer);

// What the backend knows of the page a message came from, never what the page says of itself.
struct Sender {
    std::string page_url;  // the top-level page's
    std::string window_label;
    std::string webview_label;
    std::uint64_t webview_id = 0;
};

// Takes the messages of every page: checks the key, judges each call before anything of it is
// stored, puts together calls sent in pieces, and keeps large answers until the page pulls them.
// Per page, pieces in transit and answers waiting stay under `limit` bytes; a call or answer that
// would pass it is answered with an error instead. Main loop only.
class Intake {
  public:
    // Runs a task on the main loop.
    using Post = std::function<void(std::move_only_function<void()>)>;
    // Sends the one reply of a message (main loop).
    using Reply = std::move_only_function<void(std::string)>;

    static constexpr std::size_t kDefaultLimit = std::size_t(512) << 20;

    Intake(Bridge& bridge, Post post, std::size_t limit = kDefaultLimit);

    // One message of a page. `reply` is called once, now or later, or never for a message that
    // did not carry the key (a one-line notice goes to standard error instead).
    void receive(std::string_view message, const Sender& sender, PluginHost& host,
                 std::shared_ptr<AppHandle> app, Reply reply);

    // The page of `webview_id` was replaced or closed: everything it left is freed, and answers
    // to its calls that come later are not kept.
    void forget(std::uint64_t webview_id);

    // Bytes counted against the page's limit now.
    std::size_t held(std::uint64_t webview_id) const;

  private:
    struct Pending;
    // Pieces are kept as they come and put together by the command's own thread: the main loop
    // never copies a whole part.
    struct Part {
        platform::json::Payload::TextPieces text;   // the JSON text
        platform::json::Payload::BytePieces bytes;  // the bytes of a byte argument or a raw payload
        Base64Decoder decoder;
        std::uint64_t received = 0;  // characters, as the page counts them
        std::size_t stored = 0;      // bytes kept
    };
    struct Transfer {
        CallHeader header;
        std::vector<Part> parts;
        std::size_t charged = 0;
    };
    struct LargeAnswer {
        char status;
        std::string text;
        std::size_t offset = 0;
    };
    struct Page {
        std::uint64_t generation = 0;
        std::size_t held = 0;
        std::map<std::uint64_t, Transfer> transfers;
        std::map<std::uint64_t, LargeAnswer> answers;
    };

    void take_message(std::string_view body, const Sender& sender, PluginHost& host,
                      std::shared_ptr<AppHandle>& app, std::shared_ptr<Pending>& pending);
    void take_call(std::string_view body, const Sender& sender, PluginHost& host,
                   std::shared_ptr<AppHandle>& app, std::shared_ptr<Pending>& pending);
    void announce(std::string_view body, const Sender& sender, Pending& pending);
    void take_piece(std::string_view body, const Sender& sender, Pending& pending);
    void send(std::string_view body, const Sender& sender, PluginHost& host,
              std::shared_ptr<AppHandle>& app, std::shared_ptr<Pending>& pending);
    void pull(std::string_view body, const Sender& sender, Pending& pending);

    // Judges a call by its name: when it may not go on, it is answered (or dropped) here.
    std::optional<Decision> admit(std::string_view command, const Sender& sender, Pending& pending);
    // Hands an admitted call to the bridge with a responder that brings its answer back.
    void dispatch(IncomingCall call, Decision decision, const Sender& sender, PluginHost& host,
                  std::shared_ptr<AppHandle>& app, std::shared_ptr<Pending>& pending);
    // The reply for an answer of a call that `webview_id`'s page made in `generation`.
    std::string reply_for(std::uint64_t webview_id, std::uint64_t generation,
                          PreparedAnswer answer);
    bool fits(const Page& page, std::size_t more) const { return more <= limit_ - page.held; }
    // The page of `webview_id` when it holds `number` among its `entries`.
    template <class Entry>
    Page* holding(std::uint64_t webview_id, std::map<std::uint64_t, Entry> Page::*entries,
                  std::uint64_t number) {
        auto page = pages_.find(webview_id);
        if (page == pages_.end() || !(page->second.*entries).contains(number)) return nullptr;
        return &page->second;
    }
    void drop(Page& page, std::map<std::uint64_t, Transfer>::iterator transfer);

    Bridge& bridge_;
    Post post_;
    std::size_t limit_;
    std::map<std::uint64_t, Page> pages_;
    std::uint64_t next_number_ = 1;
};

}  // namespace kestrawind::framework
