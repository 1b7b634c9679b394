#pragma once

#include <filesystem>

namespace kestrawind::testing {

// A UNIX socket file at `path`, listening for the life of the object.
class SocketFile {
  public:
    explicit SocketFile(const std::filesystem::path& path);
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;
    ~SocketFile();

  private:
    int fd_;
};

}  // namespace kestrawind::testing
