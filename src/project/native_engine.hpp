#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrawind::project {

inline constexpr std::uint16_t kEnginePort = 8000;
inline constexpr std::string_view kEngineScript = "native_engine.py";
inline constexpr std::string_view kEngineAlreadyRunning = "Engine is already running on port 8000";
inline constexpr std::string_view kEngineLaunched = "Native engine process launched on port 8000";
inline constexpr std::string_view kCouldNotSpawnPython = "Could not spawn python: ";
inline constexpr std::string_view kPleaseRunPython = ". Please run 'python native_engine.py'";

// Starts the engine script under the Python interpreter, detached, unless something accepts
// connections on 127.0.0.1:8000. The script is named by its full path when an entry of its name
// exists in our current directory, else by its bare name. Answers what it did; fails only when the
// interpreter could not be started. Never waits for the engine.
Result<std::string> start_native_engine();

// The same probe and launch, once at start-up on a thread of its own: always the bare script name,
// and every failure dropped silently.
void autostart_native_engine();

}  // namespace kestrawind::project
