/*
 * Carries IPC calls from a web page to the bridge and carries large answers back. Each message
 * starts with the invoke key and then a one-character kind. It is either a whole call (a JSON
 * header line, base64 member lines, then a body) or a step in an announced transfer whose parts
 * arrive as numbered pieces and are joined on send. Answers of at least one piece length are
 * parked per page and pulled piece by piece. Each page's open transfers and parked answers are
 * charged against `limit_`, and `forget` bumps a page generation so late answers for a gone page
 * are refused.
 */
#include "framework/transfer.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <new>

#include "platform/json/writer.hpp"
#include "platform/runtime/allocator.hpp"

namespace kestrawind::framework {

namespace {

namespace dom = simdjson::dom;

// A page that leaves more than this behind has its memory handed back to the system at once.
constexpr std::size_t kReleaseAfter = std::size_t(64) << 20;

// Sizes a page announces are JSON numbers: exact up to 2^53.
constexpr std::uint64_t kLargestSize = (std::uint64_t(1) << 53) - 1;

// Maps each byte to its 6-bit value in the standard alphabet and every other byte, '=' included,
// to -1, so one sign test finds any non-data character: 'A' gives 0 and '/' gives 63.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}();

// An error reply is the error status character followed directly by the text.
std::string error_reply(std::string_view text) {
    std::string reply;
    reply.reserve(text.size() + 1);
    reply.push_back(wire::kError);
    reply.append(text);
    return reply;
}

// A decimal number at the start of `text` ended by `separator` (or by the end of the text when
// `separator` is 0); `text` is left after it.
std::optional<std::uint64_t> take_number(std::string_view& text, char separator) {
    // `from_chars` takes no sign or leading space, and a value too large for 64 bits fails. For
    // example "12:3" with ':' gives 12 and leaves "3".
    if (text.empty()) return std::nullopt;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    std::size_t used = static_cast<std::size_t>(end - text.data());
    if (error != std::errc()) return std::nullopt;
    if (separator == 0) {
        if (used != text.size()) return std::nullopt;
        text = {};
        return number;
    }
    // The separator must come right after the digits: "12" or "12x" with ':' fails.
    if (used >= text.size() || text[used] != separator) return std::nullopt;
    text.remove_prefix(used + 1);
    return number;
}

std::size_t saturating_add(std::size_t a, std::uint64_t b) {
    constexpr auto most = std::numeric_limits<std::size_t>::max();
    // Clamps at the largest `size_t` instead of wrapping, so a huge announced size cannot turn
    // into a small charge.
    return b > most - a ? most : a + static_cast<std::size_t>(b);
}

// What an announced call will hold once its pieces are in: the text of its JSON part (at least
// one byte per character) and the bytes of its base64 parts.
std::size_t estimate(const CallHeader& header) {
    // For example, command "run" (3), a JSON part of 100 characters and a base64 part of 8
    // characters give 3 + 100 + 6 = 109.
    std::size_t total = header.command.size();
    for (std::size_t part = 0; part < header.sizes.size(); ++part) {
        std::uint64_t size = header.sizes[part];
        total = saturating_add(total, header.is_json_part(part) ? size : size / 4 * 3);
    }
    return total;
}

// The bytes of a whole base64 text, or nothing when it is not one.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    Base64Decoder decoder;
    std::vector<std::uint8_t> bytes;
    // `complete` is also required, so text that stops partway through a group of four is refused.
    if (!decoder.append(text, bytes) || !decoder.complete()) return std::nullopt;
    return bytes;
}

}  // namespace

// Builds a script statement that defines `WIRE`, giving the page each one-character marker and
// both event names as JSON strings together with the piece length, so both sides use the same
// codes.
std::string wire::script_definitions() {
    struct Definition {
        std::string_view name;
        std::string_view value;
    };
    const Definition definitions[] = {
        {"call", {&kCall, 1}},      {"announce", {&kAnnounce, 1}}, {"piece", {&kPiece, 1}},
        {"send", {&kSend, 1}},      {"pull", {&kPull, 1}},         {"ok", {&kOk, 1}},
        {"error", {&kError, 1}},    {"text", {&kText, 1}},         {"large", {&kLarge, 1}},
        {"more", {&kMore, 1}},      {"last", {&kLast, 1}},         {"goOn", {&kGoOn, 1}},
        {"request", kRequestEvent}, {"reply", kReplyEvent},
    };
    std::string out = "var WIRE = {";
    for (const auto& [name, value] : definitions) {
        out.append(name);
        out.push_back(':');
        platform::json::append_string(out, value);
        out.push_back(',');
    }
    out += "pieceLength:" + std::to_string(kPieceLength) + "};\n";
    return out;
}

std::string transfer_not_found(std::uint64_t transfer) {
    return "IPC transfer " + std::to_string(transfer) + " not found";
}

std::string page_limit_passed(std::size_t limit) {
    // The limit is shown in whole MiB, rounded down by the shift.
    return "IPC call refused: the page would hold more than " + std::to_string(limit >> 20) +
           " MiB in transit";
}

// Decoding state (`count_`, `bits_`, `padding_`, `ended_`) carries over between calls, so a group
// of four may be split across pieces. For example, "TWE=" breaks out of the fast loop at '=', and
// the character loop then writes two bytes and marks the text ended. On failure, `out` keeps the
// bytes written before the bad character.
bool Base64Decoder::append(std::string_view text, std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    // This reserves an upper bound first, trimmed at the end: two pending characters plus six new
    // ones give 8 / 4 * 3 = 6 bytes.
    out.resize(at + (text.size() + static_cast<std::size_t>(count_)) / 4 * 3);
    std::uint8_t* write = out.data() + at;
    std::size_t i = 0;
    // Whole groups of four alphabet characters, the bulk of any text.
    if (count_ == 0 && !ended_) {
        for (; i + 4 <= text.size(); i += 4) {
            int a = kBase64Values[static_cast<unsigned char>(text[i])];
            int b = kBase64Values[static_cast<unsigned char>(text[i + 1])];
            int c = kBase64Values[static_cast<unsigned char>(text[i + 2])];
            int d = kBase64Values[static_cast<unsigned char>(text[i + 3])];
            if ((a | b | c | d) < 0) break;  // padding or a stray character: taken one by one
            std::uint32_t group = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 |
                                  std::uint32_t(c) << 6 | std::uint32_t(d);
            *write++ = static_cast<std::uint8_t>(group >> 16);
            *write++ = static_cast<std::uint8_t>(group >> 8);
            *write++ = static_cast<std::uint8_t>(group);
        }
    }
    bool valid = true;
    for (; i < text.size() && valid; ++i) {
        char c = text[i];
        if (ended_) {
            valid = false;
        } else if (c == '=') {
            // '=' is accepted only after at least two data characters in the group, so "AB==" is
            // valid and "A===" is not.
            valid = count_ >= 2;
            ++padding_;
        } else {
            int value = kBase64Values[static_cast<unsigned char>(c)];
            // A data character after '=' in the same group is invalid. Once a padded group is
            // done, `ended_` rejects any character that follows.
            valid = value >= 0 && padding_ == 0;
            bits_ |= std::uint32_t(value < 0 ? 0 : value) << (18 - 6 * count_);
        }
        // `count_` advances only on a valid character, and the loop stops at the first invalid
        // one.
        if (valid && ++count_ == 4) {
            *write++ = static_cast<std::uint8_t>(bits_ >> 16);
            if (padding_ < 2) *write++ = static_cast<std::uint8_t>(bits_ >> 8);
            if (padding_ < 1) *write++ = static_cast<std::uint8_t>(bits_);
            ended_ = padding_ > 0;
            bits_ = 0;
            count_ = 0;
        }
    }
    out.resize(static_cast<std::size_t>(write - out.data()));
    return valid;
}

// The parser is reused per thread. "cmd" must be a string, the optional "bytes" must be an array
// of strings, and the optional "raw" must be a boolean that is not true together with byte
// members. Announced headers also need "sizes": unsigned numbers up to 2^53 - 1, one for each
// part.
std::optional<CallHeader> parse_header(std::string_view json, bool announced) {
    thread_local dom::parser parser;
    dom::object object;
    if (parser.parse(json.data(), json.size()).get(object)) return std::nullopt;
    CallHeader header;
    std::string_view command;
    if (object["cmd"].get(command)) return std::nullopt;
    header.command = std::string(command);
    if (dom::element bytes; !object["bytes"].get(bytes)) {
        dom::array names;
        if (bytes.get(names)) return std::nullopt;
        for (dom::element name : names) {
            std::string_view text;
            if (name.get(text)) return std::nullopt;
            header.byte_members.emplace_back(text);
        }
    }
    if (dom::element raw; !object["raw"].get(raw)) {
        if (raw.get(header.raw) || (header.raw && !header.byte_members.empty())) {
            return std::nullopt;
        }
    }
    if (announced) {
        dom::array sizes;
        if (object["sizes"].get(sizes)) return std::nullopt;
        for (dom::element size : sizes) {
            std::uint64_t value;
            if (size.get(value) || value > kLargestSize) return std::nullopt;
            header.sizes.push_back(value);
        }
        if (header.sizes.size() != header.part_count()) return std::nullopt;
    }
    return header;
}

PreparedAnswer prepare_answer(Answer answer) {
    PreparedAnswer prepared;
    prepared.status = answer.ok ? wire::kOk : wire::kError;
    // A body of exactly `kPieceLength` bytes already counts as large.
    prepared.large = answer.body.size() >= wire::kPieceLength;
    if (!prepared.large) {
        prepared.text.reserve(answer.body.size() + 1);
        prepared.text.push_back(prepared.status);
        prepared.text.append(answer.body);
        return prepared;
    }
    // A large text answer (a document) crosses as the text itself, so the page takes it as it
    // is instead of parsing megabytes of JSON.
    if (answer.ok) {
        if (auto text = platform::json::decode_string_literal(answer.body)) {
            answer.body = std::move(*text);
            prepared.status = wire::kText;
        }
    }
    prepared.text = std::move(answer.body);
    return prepared;
}

// The one reply of a message, sent at most once whichever way the message ends.
struct Intake::Pending {
    // Shared between the loop and any answering thread. After the first send, later sends do
    // nothing.
    explicit Pending(Reply reply) : reply(std::move(reply)) {}
    void send(std::string text) {
        if (sent) return;
        sent = true;
        reply(std::move(text));
    }
    Reply reply;
    bool sent = false;
};

Intake::Intake(Bridge& bridge, Post post, std::size_t limit)
    : bridge_(bridge), post_(std::move(post)), limit_(limit) {}

std::size_t Intake::held(std::uint64_t webview_id) const {
    auto found = pages_.find(webview_id);
    // A page that was never seen holds 0.
    return found == pages_.end() ? 0 : found->second.held;
}

// The page entry stays, but its transfers and parked answers are discarded and its generation
// advances, so answers still in flight for it get `kPageGone` from `reply_for`. The release
// decision is taken before `held` is reset.
void Intake::forget(std::uint64_t webview_id) {
    auto found = pages_.find(webview_id);
    if (found == pages_.end()) return;
    Page& page = found->second;
    bool release = page.held >= kReleaseAfter;
    page.transfers.clear();
    page.answers.clear();
    page.held = 0;
    ++page.generation;
    if (release) platform::runtime::release_free_memory();
}

void Intake::drop(Page& page, std::map<std::uint64_t, Transfer>::iterator transfer) {
    // Refunds exactly what the transfer was charged. `transfer` must point into `page.transfers`.
    page.held -= transfer->second.charged;
    page.transfers.erase(transfer);
}

void Intake::receive(std::string_view message, const Sender& sender, PluginHost& host,
                     std::shared_ptr<AppHandle> app, Reply reply) {
    const std::string& key = bridge_.gate().invoke_key();
    // A message that is too short or has the wrong key is reported and gets no reply at all.
    if (message.size() < key.size() || !keys_equal(message.substr(0, key.size()), key)) {
        report_dropped("a message");
        return;
    }
    auto pending = std::make_shared<Pending>(std::move(reply));
    try {
        take_message(message.substr(key.size()), sender, host, app, pending);
    } catch (const std::bad_alloc&) {
        pending->send(error_reply(kOutOfMemory));
    }
}

void Intake::take_message(std::string_view body, const Sender& sender, PluginHost& host,
                          std::shared_ptr<AppHandle>& app, std::shared_ptr<Pending>& pending) {
    // The first character after the key picks the kind, and the handler gets the rest without it.
    if (body.empty()) return pending->send(error_reply(kMalformedMessage));
    std::string_view rest = body.substr(1);
    switch (body.front()) {
        case wire::kCall:
            return take_call(rest, sender, host, app, pending);
        case wire::kAnnounce:
            return announce(rest, sender, *pending);
        case wire::kPiece:
            return take_piece(rest, sender, *pending);
        case wire::kSend:
            return send(rest, sender, host, app, pending);
        case wire::kPull:
            return pull(rest, sender, *pending);
        default:
            return pending->send(error_reply(kMalformedMessage));
    }
}

std::optional<Decision> Intake::admit(std::string_view command, const Sender& sender,
                                      Pending& pending) {
    // Judges the command with the sender's page URL and labels. A drop returns nothing and sends
    // no reply. A judgement that already carries an answer is replied to at once, through
    // `reply_for` so that a large answer is parked, and also returns nothing.
    Judgement judgement = bridge_.judge(command, bridge_.gate().invoke_key(), sender.page_url,
                                        sender.window_label, sender.webview_label);
    if (judgement.decision.verdict == Decision::drop) return std::nullopt;
    if (judgement.answer) {
        // `pages_[...]` creates the page entry if it is missing.
        Page& page = pages_[sender.webview_id];
        pending.send(reply_for(sender.webview_id, page.generation,
                               prepare_answer(std::move(*judgement.answer))));
        return std::nullopt;
    }
    return std::move(judgement.decision);
}

void Intake::dispatch(IncomingCall call, Decision decision, const Sender& sender, PluginHost& host,
                      std::shared_ptr<AppHandle>& app, std::shared_ptr<Pending>& pending) {
    call.key = bridge_.gate().invoke_key();
    call.page_url = sender.page_url;
    call.window_label = sender.window_label;
    call.webview_label = sender.webview_label;
    call.webview_id = sender.webview_id;
    // The generation is captured now, so an answer that arrives after `forget` is recognised as
    // belonging to a gone page.
    std::uint64_t generation = pages_[sender.webview_id].generation;
    // `respond` may run on another thread, so it only prepares the answer there and posts the
    // rest. `reply_for` and `pages_` are touched only inside the posted closure. The closures
    // capture `this`, so the Intake must outlive any call still to be answered, and `pending` is
    // kept alive by the capture.
    call.respond = [this, pending, webview_id = sender.webview_id, generation](Answer answer) {
        // On the thread that answered: the large text answer is decoded here, not on the loop.
        PreparedAnswer prepared;
        try {
            prepared = prepare_answer(std::move(answer));
        } catch (const std::bad_alloc&) {
            // If preparing the answer runs out of memory, an out-of-memory failure is sent
            // instead.
            prepared = prepare_answer(Answer::failure(std::string(kOutOfMemory)));
        }
        post_([this, pending, webview_id, generation, prepared = std::move(prepared)]() mutable {
            std::string reply;
            try {
                reply = reply_for(webview_id, generation, std::move(prepared));
            } catch (const std::bad_alloc&) {
                reply = error_reply(kOutOfMemory);
            }
            pending->send(std::move(reply));
        });
    };
    bridge_.route(std::move(call), std::move(decision), host, app);
}

void Intake::take_call(std::string_view body, const Sender& sender, PluginHost& host,
                       std::shared_ptr<AppHandle>& app, std::shared_ptr<Pending>& pending) {
    // Format: a header JSON line, then one base64 line per byte member in header order, then the
    // body as base64 raw bytes or as JSON text. For example, the member line "AAEC" decodes to
    // bytes 0, 1, 2.
    auto newline = body.find('\n');
    auto header = newline == std::string_view::npos ? std::nullopt
                                                    : parse_header(body.substr(0, newline), false);
    if (!header) return pending->send(error_reply(kMalformedMessage));
    // Judged before any argument is decoded.
    auto decision = admit(header->command, sender, *pending);
    if (!decision) return;

    IncomingCall call;
    call.command = std::move(header->command);
    std::string_view parts = body.substr(newline + 1);
    std::map<std::string, std::vector<std::uint8_t>> members;
    for (const std::string& name : header->byte_members) {
        auto end = parts.find('\n');
        auto bytes =
            end == std::string_view::npos ? std::nullopt : decode_base64(parts.substr(0, end));
        if (!bytes) return pending->send(error_reply(kMalformedMessage));
        // A member name listed twice keeps the bytes from its last line.
        members.insert_or_assign(name, std::move(*bytes));
        // `end + 1` also skips the newline.
        parts.remove_prefix(end + 1);
    }
    if (header->raw) {
        auto bytes = decode_base64(parts);
        if (!bytes) return pending->send(error_reply(kMalformedMessage));
        call.payload = platform::json::Payload::from_raw_bytes(std::move(*bytes));
    } else {
        call.payload = platform::json::Payload::from_json(std::string(parts), std::move(members));
    }
    dispatch(std::move(call), std::move(*decision), sender, host, app, pending);
}

void Intake::announce(std::string_view body, const Sender& sender, Pending& pending) {
    auto header = parse_header(body, true);
    if (!header) return pending.send(error_reply(kMalformedMessage));
    if (!admit(header->command, sender, pending)) return;
    // Counted at no less than one piece, so that a page cannot open transfers without end.
    Page& page = pages_[sender.webview_id];
    // Charged up front at no less than one piece length. The charge grows later only if stored
    // data passes it.
    std::size_t charge = std::max(wire::kPieceLength, estimate(*header));
    if (!fits(page, charge)) return pending.send(error_reply(page_limit_passed(limit_)));
    // One counter numbers both transfers and parked answers, so a number is never in use twice in
    // this Intake.
    std::uint64_t number = next_number_++;
    Transfer& transfer = page.transfers[number];
    transfer.parts.resize(header->part_count());
    transfer.header = std::move(*header);
    transfer.charged = charge;
    page.held += charge;
    // The reply is the go-on marker followed by the transfer number the page must use in its
    // pieces.
    pending.send(wire::kGoOn + std::to_string(number));
}

void Intake::take_piece(std::string_view body, const Sender& sender, Pending& pending) {
    // The format is "number:index:data". Any bad piece drops the whole transfer and refunds its
    // charge.
    auto number = take_number(body, ':');
    auto index = number ? take_number(body, ':') : std::nullopt;
    if (!index) return pending.send(error_reply(kMalformedMessage));
    // A null page means this webview has no open transfer with that number.
    Page* page = holding(sender.webview_id, &Page::transfers, *number);
    if (!page) return pending.send(error_reply(transfer_not_found(*number)));
    auto found = page->transfers.find(*number);
    Transfer& transfer = found->second;
    if (*index >= transfer.parts.size()) {
        drop(*page, found);
        return pending.send(error_reply(kMalformedMessage));
    }
    Part& part = transfer.parts[*index];
    std::uint64_t announced = transfer.header.sizes[*index];
    bool json = transfer.header.is_json_part(*index);
    // Never more than announced: characters of base64, and at most three UTF-8 bytes for each
    // character of the JSON text.
    std::uint64_t after = json ? part.stored + body.size() : part.received + body.size();
    if (after > (json ? 3 * announced : announced)) {
        drop(*page, found);
        return pending.send(error_reply(kMalformedMessage));
    }
    // What the piece adds is counted before it is stored.
    std::size_t holding = 0;
    // The sum of stored bytes across all parts, plus the raw piece size, is compared with the
    // charge. Only the excess is charged, and only if the page still fits.
    for (const Part& p : transfer.parts)
        holding += p.stored;
    if (holding + body.size() > transfer.charged) {
        std::size_t more = holding + body.size() - transfer.charged;
        if (!fits(*page, more)) {
            drop(*page, found);
            return pending.send(error_reply(page_limit_passed(limit_)));
        }
        transfer.charged += more;
        page->held += more;
    }
    try {
        if (json) {
            part.text.emplace_back(body);
            part.stored += body.size();
        } else {
            std::vector<std::uint8_t> bytes;
            if (!part.decoder.append(body, bytes)) {
                drop(*page, found);
                return pending.send(error_reply(kMalformedMessage));
            }
            part.stored += bytes.size();
            if (!bytes.empty()) part.bytes.push_back(std::move(bytes));
        }
    } catch (const std::bad_alloc&) {
        drop(*page, found);
        return pending.send(error_reply(kOutOfMemory));
    }
    // `received` counts base64 characters, which `send` checks against the announced size.
    part.received += body.size();
    pending.send(std::string(1, wire::kGoOn));
}

void Intake::send(std::string_view body, const Sender& sender, PluginHost& host,
                  std::shared_ptr<AppHandle>& app, std::shared_ptr<Pending>& pending) {
    auto number = take_number(body, 0);
    if (!number) return pending->send(error_reply(kMalformedMessage));
    Page* page = holding(sender.webview_id, &Page::transfers, *number);
    if (!page) return pending->send(error_reply(transfer_not_found(*number)));
    auto found = page->transfers.find(*number);
    // The transfer is taken out and refunded before anything else, so a refused or malformed send
    // still frees its charge.
    Transfer transfer = std::move(found->second);
    drop(*page, found);

    // The command is judged again when it is sent.
    auto decision = admit(transfer.header.command, sender, *pending);
    if (!decision) return;
    IncomingCall call;
    call.command = std::move(transfer.header.command);
    platform::json::Payload::TextPieces text;
    std::map<std::string, platform::json::Payload::BytePieces> members;
    for (std::size_t index = 0; index < transfer.parts.size(); ++index) {
        Part& part = transfer.parts[index];
        if (transfer.header.is_json_part(index)) {
            text = std::move(part.text);
            continue;
        }
        // Each byte part must end on a whole group and must have received exactly its announced
        // number of characters. The JSON part has no such check here.
        if (!part.decoder.complete() || part.received != transfer.header.sizes[index]) {
            return pending->send(error_reply(kMalformedMessage));
        }
        if (transfer.header.raw) {
            call.payload = platform::json::Payload::from_raw_pieces(std::move(part.bytes));
        } else {
            members.insert_or_assign(transfer.header.byte_members[index], std::move(part.bytes));
        }
    }
    if (!transfer.header.raw) {
        call.payload =
            platform::json::Payload::from_json_pieces(std::move(text), std::move(members));
    }
    dispatch(std::move(call), std::move(*decision), sender, host, app, pending);
}

// The format is "number". Each pull returns the next piece of the parked answer, marked as more or
// last, and the last piece refunds the whole text and removes the answer.
void Intake::pull(std::string_view body, const Sender& sender, Pending& pending) {
    auto number = take_number(body, 0);
    if (!number) return pending.send(error_reply(kMalformedMessage));
    Page* page = holding(sender.webview_id, &Page::answers, *number);
    if (!page) return pending.send(error_reply(transfer_not_found(*number)));
    auto found = page->answers.find(*number);
    LargeAnswer& answer = found->second;
    const std::string& text = answer.text;
    std::size_t end = std::min(answer.offset + wire::kPieceLength, text.size());
    // Cut between characters: each piece must be valid UTF-8 on its own.
    std::size_t cut = end;
    // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so the piece
    // ends before the lead byte of a split character. If stepping back reaches the offset, the
    // full-length cut is kept.
    while (cut < text.size() && cut > answer.offset &&
           (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    if (cut > answer.offset) end = cut;
    bool last = end == text.size();
    std::string reply;
    reply.reserve(end - answer.offset + 1);
    reply.push_back(last ? wire::kLast : wire::kMore);
    reply.append(text, answer.offset, end - answer.offset);
    answer.offset = end;
    if (last) {
        page->held -= text.size();
        page->answers.erase(found);
    }
    pending.send(std::move(reply));
}

std::string Intake::reply_for(std::uint64_t webview_id, std::uint64_t generation,
                              PreparedAnswer answer) {
    // Small answers go back as they are. Large ones need the page to exist at the same generation,
    // and they are charged their full text size.
    if (!answer.large) return std::move(answer.text);
    auto page = pages_.find(webview_id);
    // The page that made the call is gone: nobody would pull the answer.
    if (page == pages_.end() || page->second.generation != generation) {
        return error_reply(kPageGone);
    }
    if (!fits(page->second, answer.text.size())) return error_reply(page_limit_passed(limit_));
    std::uint64_t number = next_number_++;
    page->second.held += answer.text.size();
    page->second.answers.emplace(number, LargeAnswer{answer.status, std::move(answer.text), 0});
    // The reply is the large marker, then the status character, then the number the page pulls
    // with.
    return std::string{wire::kLarge, answer.status} + std::to_string(number);
}

}  // namespace kestrawind::framework
