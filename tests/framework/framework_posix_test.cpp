/*
 * Checks the shell plugin's open command when the page names a program, on a POSIX system. A shell
 * script under each program's name goes first on PATH, and it records the name it was started by
 * and its arguments. Each case sends one open call and checks that it is answered ok. It then
 * compares the record against the expected program and arguments. At the end the host's default
 * handler must never have been asked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/context_fixture.hpp"
#include "framework/plugin.hpp"
#include "platform/json/writer.hpp"
#include "support/fake_host.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::framework {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace stdfs = std::filesystem;

// A stand-in for a program that opens links, first on PATH: it writes its own name and its
// arguments, one a line, to the record file named in the environment.
constexpr const char* kFakeOpener = R"sh(#!/bin/sh
printf '%s\n' "${0##*/}" "$@" > "$KW_OPEN_RECORD.part"
mv "$KW_OPEN_RECORD.part" "$KW_OPEN_RECORD"
)sh";

TEST(ShellOpen, ANamedProgramIsStartedWithTheTarget) {
    TempDir bin;
    for (const char* program : {"xdg-open", "gio", "firefox", "chromium", "google-chrome"}) {
        testing::write_file(bin.path() / program, kFakeOpener);
        // owner_all includes the execute bit. Without it the script could not be started through
        // PATH.
        stdfs::permissions(bin.path() / program, stdfs::perms::owner_all);
    }
    const auto record = bin.path() / "record";
    ScopedEnv path("PATH", bin.path().native() + ":" + std::getenv("PATH"));
    ScopedEnv where("KW_OPEN_RECORD", record.native());

    testing::FakeHost host(testing::test_context());
    Plugin shell = shell_plugin();
    struct Case {
        std::string with;
        std::string started;  // the program's name and its arguments, one a line
    };
    // The page's name "google chrome" starts the program google-chrome, and gio gets "open" in
    // front of the target. The target's space survives in every case, so it reaches the program as
    // a single argument.
    const Case cases[] = {
        {"xdg-open", "xdg-open\nhttps://example.com/a b\n"},
        {"gio", "gio\nopen\nhttps://example.com/a b\n"},
        {"firefox", "firefox\nhttps://example.com/a b\n"},
        {"chromium", "chromium\nhttps://example.com/a b\n"},
        {"google chrome", "google-chrome\nhttps://example.com/a b\n"},
    };
    for (const auto& c : cases) {
        // Removing the record first means wait_for_file only sees what this case's program wrote.
        // The script writes to a .part file and renames it, so a half-written record is never
        // read.
        stdfs::remove(record);
        std::string args = R"({"path":"https://example.com/a b","with":)";
        platform::json::append_string(args, c.with);
        args += "}";
        std::optional<Answer> answer;
        // The answer is captured through the callback, so a call that is never answered leaves
        // `answer` empty and fails the ASSERT below.
        PluginCall call{"open", args, "main",
                        7,      {},   [&answer](Answer a) { answer = std::move(a); }};
        shell.handle(call, host);
        ASSERT_TRUE(answer) << c.with;
        EXPECT_TRUE(answer->ok) << c.with << ": " << answer->body;
        EXPECT_EQ(testing::wait_for_file(record), c.started) << c.with;
    }
    EXPECT_TRUE(host.opened.empty()) << "the default handler was asked";
}

}  // namespace
}  // namespace kestrawind::framework
