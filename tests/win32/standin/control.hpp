#pragma once

// The stand-in's control channel: a loopback TCP server that sends every record to the test and
// hands the test's commands to the thread that created the environment.

#include <cstdint>
#include <functional>
#include <string_view>

#include "protocol.hpp"

namespace kestrawind::testing::standin {

// Sends `<kind> <view> <name> <arguments>` to the test, and keeps it for clients that connect
// later (each client gets every line from the start). Any thread.
void emit(std::string_view kind, std::uint64_t view, std::string_view name,
          const JsonArray& arguments);

// Once, on the thread the engine lives on (it must run a message loop): starts the server and
// takes this thread as the main thread. Commands run through `run` on it.
void start_control(std::function<void(const Command&)> run);

bool on_main_thread();

// Runs `task` on the main thread, after what is already queued there.
void post_to_main(std::function<void()> task);

}  // namespace kestrawind::testing::standin
