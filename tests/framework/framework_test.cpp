/*
 * Unit tests for the pieces under the host: Url parsing, UrlPattern matching, label wildcards,
 * invoke keys and their insertion into scripts, the EventHub, and the Bridge. The Bridge checks
 * each incoming call's key, the page's access and the call's arguments before a plugin or the
 * system's handler answers it. BridgeTest joins a FakeHost built from test_context to a Bridge
 * that holds the core plugins plus the shell plugin. Its handler records every command it is
 * offered. Its call helper checks that a call is accepted exactly when it is answered once.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "framework/access.hpp"
#include "framework/bridge.hpp"
#include "framework/client_scripts.hpp"
#include "framework/context_fixture.hpp"
#include "framework/events.hpp"
#include "framework/recording_app.hpp"
#include "framework/url.hpp"
#include "framework/url_pattern.hpp"
#include "platform/json/writer.hpp"
#include "support/fake_host.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::framework {
namespace {

// The cases show the normalising the parser does. The host is lower-cased and the fragment
// dropped. A default port is dropped: 443 for https, and "080" for http because it reads as 80. An
// absent path becomes "/". A missing query stays nullopt rather than an empty string.
TEST(Url, ParsesThePartsPagesAreComparedBy) {
    struct Case {
        std::string text, scheme, host, port, path;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"https://App.Example.test/a/b?x=1#f", "https", "app.example.test", "", "/a/b", "x=1"},
        {"https://app.example.test:443", "https", "app.example.test", "", "/", std::nullopt},
        {"http://localhost:3000/", "http", "localhost", "3000", "/", std::nullopt},
        {"http://localhost:080/x", "http", "localhost", "", "/x", std::nullopt},
        {"HTTP://[::1]:3000/p", "http", "[::1]", "3000", "/p", std::nullopt},
        {"kestrawind://localhost/index.html", "kestrawind", "localhost", "", "/index.html",
         std::nullopt},
        {"about:blank", "about", "", "", "blank", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
        EXPECT_EQ(url->query, c.query) << c.text;
    }
    // These are refused: empty text, a text with no scheme, a port above 65535, a port with a
    // non-digit, and https with an empty host.
    for (const char* bad :
         {"", "/relative", "http://host:99999/", "http://host:12a/", "https:///x"}) {
        EXPECT_FALSE(Url::parse(bad)) << bad;
    }
    auto base = Url::parse("https://app.example.test/");
    // with_app_path keeps the base's scheme and host and takes the path and query from its
    // argument. text() leaves the space unescaped.
    EXPECT_EQ(base->with_app_path("/desktop?skill=a b").text(),
              "https://app.example.test/desktop?skill=a b");
    EXPECT_EQ(base->with_app_path("/halvane/workspace").text(),
              "https://app.example.test/halvane/workspace");
}

TEST(UrlPattern, MatchesAsConstructorStringsWithTheFrameworkWidening) {
    struct Case {
        std::string pattern, url;
        bool matches;
    };
    const Case cases[] = {
        {"https://app.example.test", "https://app.example.test/", true},
        {"https://app.example.test", "https://app.example.test/any/path?q=1#h", true},
        {"https://app.example.test/*", "https://app.example.test/a/b", true},
        {"https://app.example.test/*", "https://app.example.test", true},
        {"https://app.example.test", "http://app.example.test/", false},
        {"https://app.example.test", "https://app.example.test:8443/", false},
        {"https://app.example.test", "https://sub.app.example.test/", false},
        {"https://app.example.test", "https://app.example.test.evil/", false},
        {"https://app.example.test/", "https://app.example.test/deep", true},
        {"https://app.example.test/docs/*", "https://app.example.test/docs/a", true},
        {"https://app.example.test/docs/*", "https://app.example.test/other", false},
        {"https://app.example.test/users/:id", "https://app.example.test/users/7", true},
        {"https://app.example.test/users/:id", "https://app.example.test/users/7/x", false},
        {"https://*.example.test", "https://a.example.test/", true},
        {"http://localhost:3000", "http://localhost:3000/x", true},
        {"http://localhost:3000", "http://localhost:3001/x", false},
    };
    for (const auto& c : cases) {
        auto pattern = UrlPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
    }
    // A regex group in the pattern is refused when it is compiled.
    EXPECT_FALSE(UrlPattern::compile("https://host/(a|b)"));
}

TEST(Wildcards, LabelPatterns) {
    // "*" matches any run of characters, including none. "?" matches exactly one. The whole label
    // must match, so "main" does not match "main2".
    EXPECT_TRUE(wildcard_matches("*", "main"));
    EXPECT_TRUE(wildcard_matches("*", ""));
    EXPECT_TRUE(wildcard_matches("agent-*", "agent-writer"));
    EXPECT_FALSE(wildcard_matches("agent-*", "main"));
    EXPECT_TRUE(wildcard_matches("ma?n", "main"));
    EXPECT_FALSE(wildcard_matches("main", "main2"));
}

TEST(InvokeKey, FreshRandomHexAndAComparisonThatChecksEveryByte) {
    auto a = make_invoke_key();
    auto b = make_invoke_key();
    // A key is 32 lowercase hex characters. keys_equal is false as soon as the lengths differ,
    // even for a prefix, and two empty keys compare equal.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(keys_equal(a, a));
    EXPECT_FALSE(keys_equal(a, b));
    EXPECT_FALSE(keys_equal(a, a.substr(0, 31)));
    EXPECT_FALSE(keys_equal("", a));
    EXPECT_TRUE(keys_equal("", ""));

    // Only a transport script carries the key; the page's own client never holds one.
    auto script =
        with_invoke_key(std::string("var KEY = \"") + std::string(kInvokeKeyPlaceholder) +
                            "\"; var AGAIN = \"" + std::string(kInvokeKeyPlaceholder) + "\";",
                        a);
    EXPECT_EQ(script, "var KEY = \"" + a + "\"; var AGAIN = \"" + a + "\";");
    EXPECT_EQ(global_client_api_script().find(kInvokeKeyPlaceholder), std::string::npos);
    EXPECT_EQ(with_invoke_key(global_client_api_script(), a), global_client_api_script());
}

// Deliveries are grouped by web view: webview 1's two listeners (handlers 10 and 11) share one
// script, and webview 2 gets its own. The pong listener on webview 3 is never included for ping.
TEST(Events, DeliveriesReachEveryListeningPageOnce) {
    EventHub hub;
    auto first = hub.listen(1, "main", "ping", 10);
    auto second = hub.listen(1, "main", "ping", 11);
    auto other = hub.listen(2, "agent-a", "ping", 5);
    ASSERT_TRUE(first && second && other);
    ASSERT_TRUE(hub.listen(3, "agent-b", "pong", 1));

    auto all = hub.deliveries("ping", R"({"a":"<\/script>"})");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].webview_id, 1u);
    EXPECT_NE(all[0].script.find("runListener(10,{\"event\":\"ping\",\"id\":" +
                                 std::to_string(*first) + ",\"payload\":{\"a\""),
              std::string::npos);
    EXPECT_NE(all[0].script.find("runListener(11,"), std::string::npos);
    EXPECT_EQ(all[1].webview_id, 2u);

    // The third argument keeps only web views whose label matches, so just agent-a's webview 2 is
    // reached.
    auto targeted = hub.deliveries("ping", "1", std::string_view("agent-a"));
    ASSERT_EQ(targeted.size(), 1u);
    EXPECT_EQ(targeted[0].webview_id, 2u);

    // unlisten removes the one listener whose id listen returned, leaving handler 11 in place.
    // forget_webview then drops every listener of webview 1, so only webview 2 remains.
    hub.unlisten(1, "ping", *first);
    all = hub.deliveries("ping", "1");
    EXPECT_EQ(all[0].script.find("runListener(10,"), std::string::npos);
    hub.forget_webview(1);
    all = hub.deliveries("ping", "1");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].webview_id, 2u);

    // The empty name, a space, a dot and a newline are refused. Letters, digits, "-", "/", ":" and
    // "_" are accepted, matching the error text checked in RoutesEachCallToOneAnswer.
    for (const char* bad : {"", "a b", "a.b", "a\n"}) {
        EXPECT_FALSE(hub.listen(1, "main", bad, 1)) << bad;
    }
    EXPECT_TRUE(validate_event_name("workspace-inbox-file"));
    EXPECT_TRUE(validate_event_name("a/b:c_d"));
}

using kestrawind::testing::FakeHost;

class BridgeTest : public ::testing::Test {
  protected:
    // host_ is declared before bridge_, so it is constructed first and host_.gate("secret") runs
    // on a finished host. Swapping the two members would break that.
    BridgeTest()
        : host_(testing::test_context()),
          bridge_(host_.gate("secret"), plugins(),
                  [this](Invocation& invocation) { return handle(invocation); }) {}

    static std::vector<Plugin> plugins() {
        auto all = core_plugins();
        all.push_back(shell_plugin());
        return all;
    }

    // Returning false for any command other than echo_bytes lets the bridge answer "not found"
    // itself. echo_bytes answers with the byte count, or with the error from payload.bytes.
    bool handle(Invocation& invocation) {
        handled.push_back(invocation.command);
        if (invocation.command != "echo_bytes") return false;
        auto bytes = invocation.payload.bytes("echo_bytes", "bytes");
        invocation.respond(bytes ? Answer::success(std::to_string(bytes->size()))
                                 : Answer::failure(bytes.error()));
        return true;
    }

    // Sends one call from `page` and returns its answer, or nothing when it was dropped.
    std::optional<Answer> call(std::string command, std::string args = "{}",
                               std::string page = "http://localhost:3000/halvane/workspace",
                               std::string key = "secret") {
        std::optional<Answer> answer;
        IncomingCall incoming;
        incoming.command = std::move(command);
        incoming.key = std::move(key);
        incoming.payload = platform::json::Payload::from_json(std::move(args));
        incoming.page_url = std::move(page);
        incoming.window_label = "main";
        incoming.webview_label = "main";
        incoming.webview_id = 7;
        incoming.respond = [&answer](Answer a) {
            EXPECT_FALSE(answer) << "answered twice";
            answer = std::move(a);
        };
        // A dropped call must not be answered, and an accepted one must be answered exactly once.
        // The respond lambda flags a second answer.
        bool accepted = bridge_.handle(std::move(incoming), host_, host_.app_);
        EXPECT_EQ(accepted, answer.has_value());
        return answer;
    }

    FakeHost host_;
    Bridge bridge_;
    std::vector<std::string> handled;
};

TEST_F(BridgeTest, RoutesEachCallToOneAnswer) {
    struct Case {
        std::string command, args, page;
        bool ok;
        std::string body;
    };
    // local is under the development location, which the fixture treats as local. remote differs
    // in host and port, so no grant covers it.
    const std::string local = "http://localhost:3000/x";
    const std::string remote = "http://127.0.0.1:3001/x";
    // The same unknown command is offered to the handler from the local page and answered "not
    // found". From the remote page it is refused by the ACL before the handler sees it.
    // plugin:tray|new is granted but unsupported. The two listen cases fail on arguments only
    // after access has passed.
    const Case cases[] = {
        {"no_such_command", "{}", local, false, "Command no_such_command not found"},
        {"no_such_command", "{}", remote, false, "Command no_such_command not allowed by ACL"},
        {"plugin:window|title", "{}", local, true, "\"Main title\""},
        {"plugin:window|title", R"({"label":"gone"})", local, false, "window not found"},
        {"plugin:window|title", "{}", remote, false,
         "Command plugin:window|title not allowed by ACL"},
        {"plugin:window|close", "{}", local, false,
         "Command plugin:window|close not allowed by ACL"},
        {"plugin:app|name", "{}", local, true, "\"Kestrawind Halvane\""},
        {"plugin:app|version", "{}", local, true, "\"0.1.1\""},
        {"plugin:app|identifier", "{}", local, true, "\"com.kestrawind.halvane\""},
        {"plugin:tray|new", "{}", local, false,
         "Command plugin:tray|new is not supported by this framework"},
        {"plugin:event|listen", R"({"event":"ping"})", local, false,
         "invalid args `handler` for command `listen`: command listen missing required key "
         "handler"},
        {"plugin:event|listen", R"({"event":"a b","handler":1})", local, false,
         "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command, c.args, c.page);
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(answer->ok, c.ok) << c.command << " from " << c.page;
        EXPECT_EQ(answer->body, c.body) << c.command << " from " << c.page;
    }
    // The system's handler saw only the local call of its own command.
    EXPECT_EQ(handled, std::vector<std::string>{"no_such_command"});
}

TEST_F(BridgeTest, AWrongKeyIsDroppedBeforeAnythingElse) {
    // A wrong key and an empty key are both dropped unanswered. This happens even for a command
    // the page would be refused anyway, and the handler is never offered either call.
    EXPECT_FALSE(call("no_such_command", "{}", "http://localhost:3000/", "wrong"));
    EXPECT_FALSE(call("plugin:window|close", "{}", "http://127.0.0.1:3001/", ""));
    EXPECT_TRUE(handled.empty());
}

// A 1000-byte member named "bytes" reaches the command as bytes, answered "1000". A raw-bytes
// payload has no keys at all, so asking it for key "bytes" fails with the text below.
TEST_F(BridgeTest, ByteMembersAndRawPayloadsReachTheCommandAsBytes) {
    IncomingCall incoming;
    incoming.command = "echo_bytes";
    incoming.key = "secret";
    incoming.payload = platform::json::Payload::from_json(
        R"({"name":"x"})", {{"bytes", std::vector<std::uint8_t>(1000, 7)}});
    incoming.page_url = "http://localhost:3000/";
    std::optional<Answer> answer;
    incoming.respond = [&answer](Answer a) { answer = std::move(a); };
    ASSERT_TRUE(bridge_.handle(std::move(incoming), host_, host_.app_));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "1000");

    IncomingCall raw;
    raw.command = "echo_bytes";
    raw.key = "secret";
    raw.payload = platform::json::Payload::from_raw_bytes({1, 2, 3});
    raw.page_url = "http://localhost:3000/";
    raw.respond = [&answer](Answer a) { answer = std::move(a); };
    ASSERT_TRUE(bridge_.handle(std::move(raw), host_, host_.app_));
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->body,
              "invalid args `bytes` for command `echo_bytes`: command echo_bytes expected a value "
              "for key bytes but the IPC call used a bytes payload");
}

TEST_F(BridgeTest, EventsFromAPageGoToTheListeningPages) {
    // listen answers with the listener's id in its body. The second listener is registered
    // straight on webview 9, so a single emit reaches two web views and evaluates two scripts.
    auto id =
        call("plugin:event|listen", R"({"event":"ping","target":{"kind":"Any"},"handler":3})");
    ASSERT_TRUE(id && id->ok);
    ASSERT_TRUE(host_.events().listen(9, "agent-x", "ping", 1));
    auto sent = call("plugin:event|emit", R"({"event":"ping","payload":{"n":[1,2]}})");
    ASSERT_TRUE(sent && sent->ok);
    EXPECT_EQ(sent->body, "null");
    ASSERT_EQ(host_.evaluated.size(), 2u);
    EXPECT_NE(host_.evaluated[0].second.find(R"("payload":{"n":[1,2]})"), std::string::npos);

    host_.evaluated.clear();
    // emit_to with "agent-x" limits delivery to the web view with that label, which is webview 9.
    auto to = call("plugin:event|emit_to", R"({"target":"agent-x","event":"ping","payload":1})");
    ASSERT_TRUE(to && to->ok);
    ASSERT_EQ(host_.evaluated.size(), 1u);
    EXPECT_EQ(host_.evaluated[0].first, 9u);

    // The id returned by listen is the eventId to remove. After that only webview 9 still hears
    // ping.
    auto stop = call("plugin:event|unlisten", R"({"event":"ping","eventId":)" + id->body + "}");
    ASSERT_TRUE(stop && stop->ok);
    host_.evaluated.clear();
    call("plugin:event|emit", R"({"event":"ping"})");
    ASSERT_EQ(host_.evaluated.size(), 1u);
    EXPECT_EQ(host_.evaluated[0].first, 9u);
}

TEST_F(BridgeTest, ShellOpenChecksItsTarget) {
    const std::string refused =
        "Scoped command argument at position 0 was found, but failed regex validation "
        "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";
    struct Case {
        std::string target;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/", true},
        {"http://ab", true},
        {"mailto:ab", true},
        {"tel:12", true},
        {"https://é1", true},
        {"file:///etc/passwd", false},
        {"https://a", false},
        {"https://", false},
        {"https://-x", false},
        {"https://a\nb", false},
        {"HTTPS://example.com", false},
        {"javascript:alert(1)", false},
        {"mailto:", false},
        {" https://example.com", false},
    };
    for (const auto& c : cases) {
        std::string args;
        platform::json::append_string(args, c.target);
        auto answer = call("plugin:shell|open", R"({"path":)" + args + "}");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->ok, c.opens) << c.target;
        if (!c.opens) {
            EXPECT_EQ(answer->body, refused) << c.target;
        }
    }
    // A program the page names is started by the plugin itself, never by the default handler:
    // one the machine lacks fails with the process layer's text, a name the plugin does not know
    // is refused. (framework_posix_test.cpp starts one.)
    {
        // An empty PATH means firefox cannot be found, so the failure comes from starting the
        // process, not from the plugin's checks.
        testing::ScopedEnv no_path("PATH", "");
        auto with = call("plugin:shell|open", R"({"path":"https://example.com","with":"firefox"})");
        ASSERT_TRUE(with);
        EXPECT_EQ(with->body, "could not start firefox: program not found");
    }
    auto unknown = call("plugin:shell|open", R"({"path":"https://example.com","with":"lynx"})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->body, "unknown program lynx");

    // Only the five accepted targets reached the default handler. Refused targets and both calls
    // that named a program never did.
    std::set<std::string> opened(host_.opened.begin(), host_.opened.end());
    EXPECT_EQ(opened, (std::set<std::string>{"https://example.com/", "http://ab", "mailto:ab",
                                             "tel:12", "https://é1"}));

    auto missing = call("plugin:shell|open", "{}");
    EXPECT_EQ(missing->body,
              "invalid args `path` for command `open`: command open missing required key path");
    // plugin:shell|execute is missing from the fixture's grants, so it is refused before its
    // arguments are read.
    auto execute = call("plugin:shell|execute", "{}");
    EXPECT_EQ(execute->body, "Command plugin:shell|execute not allowed by ACL");
}

}  // namespace
}  // namespace kestrawind::framework
