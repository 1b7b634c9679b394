/*
 * Runs the headless driver on a file of secure_vault_set commands, waits for its first answer,
 * kills it with SIGKILL after a random delay and checks the vault it leaves, forty rounds in a
 * row. After each kill the vault must load, keep every member of the earlier rounds, and hold an
 * unbroken run of the current round's keys starting at index 0, each with the full 512-byte value.
 * The seed of the delays goes into the trace of every failure.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/temp_home.hpp"
#include "workspace/key_value_vault.hpp"

// posix_spawn is handed this process's own environment, so the driver runs with the same variables
// as the test.
extern char** environ;

namespace kestrawind::workspace {
namespace {

using testing::TempHome;
namespace stdfs = std::filesystem;

// Keys such as "r3-17" never repeat across rounds, so counting consecutive indexes from 0 gives
// how many sets of one round reached the file.
std::string key(int round, int index) {
    return "r" + std::to_string(round) + "-" + std::to_string(index);
}

// Runs the headless driver on `input`, answers going to `output`, and returns its id.
pid_t start_driver(const stdfs::path& input, const stdfs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin is the command file and its stdout the answer file, created or truncated,
    // so each line it answers lands in `output`.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    char program[] = KESTRAWIND_INVOKE_PATH;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and `pid` means something only
    // when that number is 0; any failure answers -1.
    int failed = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// A process killed at any moment of a set leaves a vault file that loads, with every member
// written before and a gapless run of the members of the interrupted round.
TEST(VaultCrashSafety, KilledSetsAlwaysLeaveAFileThatLoads) {
    TempHome home;
    stdfs::create_directory(home.path() / ".kestrawind");
    const auto vault = home.path() / ".kestrawind" / ".vault.bin";
    const auto seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string value(512, 'v');
    const int rounds = 40;
    const int sets_per_round = 300;
    int total_written = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string input;
        for (int i = 0; i < sets_per_round; ++i) {
            // The keys and the value hold no quotes or backslashes, so the JSON line is built
            // without escaping.
            input += R"({"cmd":"secure_vault_set","args":{"key":")" + key(round, i) +
                     R"(","value":")" + value + "\"}}\n";
        }
        testing::write_file(home.path() / "input", input);
        const auto output = home.path() / "output";
        pid_t child = start_driver(home.path() / "input", output);
        ASSERT_GT(child, 0);
        // Kill it somewhere in its run of sets, however slowly it starts.
        int status = 0;
        // A non-empty answer file means at least one set was answered. waitpid with WNOHANG
        // answers 0 while the child lives, so any other value means the driver ended before the
        // kill.
        while (!stdfs::exists(output) || stdfs::file_size(output) == 0) {
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the driver ended on its own";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The kill lands 0 to 40 ms after the first answer. waitpid then reaps the child, so it
        // has fully ended before the vault is read.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);

        auto content = read_vault(vault);
        // Only a kill that left no vault before anything was ever written may skip the checks.
        if (std::holds_alternative<VaultMissing>(content) && total_written == 0) continue;
        ASSERT_TRUE(std::holds_alternative<Vault>(content)) << "round " << round;
        const auto& members = std::get<Vault>(content);
        // If r5-0 to r5-9 are present, this_round is 10 and the size check needs total_written +
        // 10 members, so a stray r5-12 past a missing r5-10 fails it.
        int this_round = 0;
        while (members.contains(key(round, this_round)))
            ++this_round;
        EXPECT_EQ(members.size(), static_cast<std::size_t>(total_written + this_round))
            << "round " << round << ": a member was lost";
        for (const auto& [k, v] : members)
            ASSERT_EQ(v, value) << k;
        total_written += this_round;
    }
    EXPECT_GT(total_written, 0);
    std::printf("%d sets survived %d kills\n", total_written, rounds);
}

}  // namespace
}  // namespace kestrawind::workspace
