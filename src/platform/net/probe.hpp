#pragma once

#include <cstdint>

namespace kestrawind::platform::net {

// Opens a TCP connection to 127.0.0.1:`port` with an ordinary blocking connect (no time-out of our
// own) and closes it at once, sending and reading nothing. True when the connection was accepted;
// any failure counts as false and is dropped. Initialises the socket library on first use
// (probe_windows.cpp). Thread-safe.
bool loopback_accepts(std::uint16_t port);

}  // namespace kestrawind::platform::net
