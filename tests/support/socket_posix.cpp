/*
 * Binds and listens on a UNIX stream socket at a path, and closes it when the object ends.
 */
#include "support/socket_posix.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace kestrawind::testing {

SocketFile::SocketFile(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most size-1 characters go into the zeroed address, so the name stays terminated; a longer
    // path is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 1) != 0) {
        throw std::runtime_error("cannot make a socket at " + path.string());
    }
}

SocketFile::~SocketFile() {
    ::close(fd_);
}

}  // namespace kestrawind::testing
