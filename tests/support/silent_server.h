// A "database server" for tests of what a client does while nobody answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// A "database server" that takes TCP connections on a loopback port and never
// says a word: the kernel completes each connection, nobody reads or answers.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size))
            return;
        port_ = ntohs(a.sin_port);
    }
    // Closing the listener resets the connections nobody took.
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Port() const { return port_; }
    std::string Url() const {
        return "postgresql://hive@127.0.0.1:" + std::to_string(port_) + "/hive";
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace testing_support
