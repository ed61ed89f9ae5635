#pragma once
// A port of 127.0.0.1 that never answers an HTTP request, in one of two ways:
// - kSilent: connections are made (the kernel completes them into the listener's
//   queue), the request goes out, and nothing ever comes back: a server that
//   accepts and hangs;
// - kDropsConnections: the listener's queue is full (a queue of one, taken by a
//   connection that is never accepted), so the kernel drops every further
//   connection attempt: no answer to the SYN, as behind a packet filter that drops.
// Port 0 picks a free one; a fixed port is for a test that holds it (PortLock.h).
//
//   ruv::testing::UnansweredPort dead(ruv::testing::UnansweredPort::Mode::kSilent);
//   fetch(dead.Url() + "/a.txt");   // no answer, ever

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace ruv::testing {

class UnansweredPort {
 public:
  enum class Mode { kSilent, kDropsConnections };
  explicit UnansweredPort(Mode mode, int port = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
      Fail("socket");
      return;
    }
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = Loopback(port);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      Fail("bind");
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::listen(listener_, mode == Mode::kSilent ? 64 : 0) != 0) {
      Fail("listen");
      return;
    }
    if (mode == Mode::kDropsConnections) FillQueue();
  }
  ~UnansweredPort() {
    for (const int fd : held_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Why the port is not ready; empty when it is.
  const std::string& Problem() const { return problem_; }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  void Fail(const char* what) { problem_ = std::string(what) + " failed: errno " + std::to_string(errno); }

  // Connects until an attempt is left unanswered for 300 ms: the queue is full then.
  void FillQueue() {
    for (int i = 0; i < 16; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return Fail("socket");
      held_.push_back(fd);
      sockaddr_in addr = Loopback(port_);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) continue;
      if (errno != EINPROGRESS) return Fail("connect");
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 300) == 0) return;  // dropped: the queue is full
    }
    problem_ = "the listener's queue never filled";
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> held_;
  std::string problem_;
};

}  // namespace ruv::testing
