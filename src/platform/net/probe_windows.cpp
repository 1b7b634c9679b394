#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>

#include <mutex>

#include "platform/net/probe.hpp"

namespace kestrawind::platform::net {

namespace {

// Winsock must be started once per process before any socket call; it stays started until the
// process ends.
bool socket_library_ready() {
    static std::once_flag started;
    static bool ready = false;
    std::call_once(started, [] {
        WSADATA data{};
        ready = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

}  // namespace

bool loopback_accepts(std::uint16_t port) {
    if (!socket_library_ready()) return false;
    // Not inheritable: a program started meanwhile must not keep the connection open.
    SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    bool accepted =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(socket);
    return accepted;
}

}  // namespace kestrawind::platform::net
