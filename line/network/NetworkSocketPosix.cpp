// The network line's system calls with the C library's sockets.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "line/KeptTimeouts.h"
#include "line/network/NetworkSocket.h"

namespace orvik {

namespace {

// Waits for the events, one slice of the way to the deadline (WaitSlice);
// what ppoll() returns, with the events seen in revents.
int PollOnce(int fd, short events, std::optional<SocketClock::time_point> deadline, short& revents) {
  pollfd p{fd, events, 0};
  const timespec wait{0, static_cast<long>(WaitSlice(deadline).count())};
  const int ready = ppoll(&p, 1, &wait, nullptr);
  revents = p.revents;
  return ready;
}

// What a connect's error says. A reset is a server that took the
// connection and let it go at once, as one serving another client may:
// under load the reset can come before the connect is seen complete.
SocketStatus ConnectStatus(int error) {
  switch (error) {
    case 0: return SocketStatus::Done;
    case ECONNREFUSED: return SocketStatus::Refused;
    case ECONNRESET:
    case EPIPE: return SocketStatus::Closed;
    default: return SocketStatus::Failed;
  }
}

}  // namespace

int StartSockets() { return 0; }  // the C library's sockets need no start

NetworkSocket::~NetworkSocket() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

NetworkSocket::NetworkSocket(NetworkSocket&& other) noexcept : handle_(other.handle_), error_(other.error_) {
  other.handle_ = -1;
}

NetworkSocket& NetworkSocket::operator=(NetworkSocket&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(error_, other.error_);
  return *this;
}

SocketStatus NetworkSocket::Connect(const SocketAddress& address, SocketClock::time_point deadline) {
  const auto* target = reinterpret_cast<const sockaddr*>(address.Bytes.data());
  const auto targetSize = static_cast<socklen_t>(address.Bytes.size());
  const int fd = socket(target->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    error_ = errno;
    return SocketStatus::Failed;
  }
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = fd;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  // A non-blocking connect goes on in the background; a signal does not
  // stop it, so EINTR is waited out as EINPROGRESS is.
  if (connect(fd, target, targetSize) != 0 && errno != EINPROGRESS && errno != EINTR) {
    error_ = errno;
    return ConnectStatus(error_);
  }
  while (true) {
    if (SocketClock::now() >= deadline) return SocketStatus::TimedOut;
    short revents = 0;
    const int ready = PollOnce(fd, POLLOUT, deadline, revents);
    if (ready < 0 && errno != EINTR) {
      error_ = errno;
      return SocketStatus::Failed;
    }
    if (ready > 0) break;
  }
  int result = 0;
  socklen_t size = sizeof result;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) result = errno;
  error_ = result;
  return ConnectStatus(result);
}

SocketStatus NetworkSocket::Send(const void* data, std::size_t size, std::size_t& sent) {
  sent = 0;
  ssize_t n;
  // MSG_NOSIGNAL: a connection that the other end has reset fails the call
  // instead of killing the program with SIGPIPE.
  do n = send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n >= 0) {
    sent = static_cast<std::size_t>(n);
    return SocketStatus::Done;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketStatus::NotReady;
  error_ = errno;
  return errno == EPIPE || errno == ECONNRESET ? SocketStatus::Closed : SocketStatus::Failed;
}

SocketStatus NetworkSocket::Receive(void* buffer, std::size_t size, std::size_t& received) {
  received = 0;
  ssize_t n;
  do n = recv(static_cast<int>(handle_), buffer, size, 0);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    received = static_cast<std::size_t>(n);
    // Acknowledged at once, not up to 40 ms later: a server that writes
    // its answers one small segment at a time under Nagle's algorithm
    // (ser2net's to the negotiation and to each setting) holds the next
    // until this one is acknowledged. Linux leaves quick acknowledgement
    // on its own, so it is asked for again after each receive.
    const int on = 1;
    setsockopt(static_cast<int>(handle_), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    return SocketStatus::Done;
  }
  if (n == 0) return SocketStatus::Closed;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketStatus::NotReady;
  error_ = errno;
  return errno == ECONNRESET ? SocketStatus::Closed : SocketStatus::Failed;
}

SocketStatus NetworkSocket::Pending(std::size_t& count) {
  int n = 0;
  if (ioctl(static_cast<int>(handle_), FIONREAD, &n) != 0) {
    error_ = errno;
    return SocketStatus::Failed;
  }
  count = static_cast<std::size_t>(n);
  return SocketStatus::Done;
}

SocketStatus NetworkSocket::Wait(bool forWriting, std::optional<SocketClock::time_point> deadline) {
  short revents = 0;
  const int ready = PollOnce(static_cast<int>(handle_), forWriting ? POLLOUT : POLLIN, deadline, revents);
  if (ready > 0) return SocketStatus::Done;  // an ended or failed connection is ready too: the next call tells
  if (ready == 0 || errno == EINTR) return SocketStatus::NotReady;
  error_ = errno;
  return SocketStatus::Failed;
}

SocketStatus NetworkSocket::WaitForClose(SocketClock::time_point deadline) {
  // POLLRDHUP is the peer's end of the stream, which plain poll() shows only
  // as data to read; a reset shows as POLLHUP or POLLERR whatever is asked.
  short revents = 0;
  const int ready = PollOnce(static_cast<int>(handle_), POLLRDHUP, deadline, revents);
  if (ready > 0 && (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return SocketStatus::Closed;
  if (ready >= 0 || errno == EINTR) return SocketStatus::NotReady;
  error_ = errno;
  return SocketStatus::Failed;
}

}  // namespace orvik
