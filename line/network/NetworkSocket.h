#pragma once
// The few system calls that a network line makes: look a host up, connect
// to it over TCP, send, receive and wait on the connection. The calls are
// the same on every system in meaning; NetworkSocketPosix.cpp makes them
// with the C library's sockets, and Winsock's differ only in their names
// and error codes. The socket is kept in non-blocking mode, so that every
// wait is one of the caller's, against the caller's deadline.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvik {

using SocketClock = std::chrono::steady_clock;

// One address of a host, as the system's resolver gives it (the bytes of a
// socket address), for Connect.
struct SocketAddress {
  std::vector<unsigned char> Bytes;
};

// Makes the system's sockets ready for use, once for the program's life
// (Winsock must be started; POSIX has nothing to start): 0, or the
// system's error code.
int StartSockets();

// Looks the host up for TCP on the port, waiting as long as the system's
// resolver takes. Returns 0 and the addresses in the resolver's order, or
// the resolver's own error code (or StartSockets()'s). A numeric host is
// only converted, never looked up. The same on every system
// (NetworkResolve.cpp).
int ResolveHost(const std::string& host, std::uint16_t port, bool numeric, std::vector<SocketAddress>& addresses);

enum class SocketStatus {
  Done,      // the call did what was asked, or some of it
  NotReady,  // nothing could be done without waiting
  TimedOut,  // the deadline passed first
  Closed,    // the other end has closed the connection
  Refused,   // nothing listens at the address
  Failed,    // the system reported an error, kept beside
};

class NetworkSocket {
 public:
  NetworkSocket() = default;
  ~NetworkSocket();  // closes the connection
  NetworkSocket(NetworkSocket&& other) noexcept;
  NetworkSocket& operator=(NetworkSocket&& other) noexcept;
  NetworkSocket(const NetworkSocket&) = delete;
  NetworkSocket& operator=(const NetworkSocket&) = delete;

  // Connects to the address before the deadline: Done, Refused, TimedOut
  // or Failed. Small writes are sent at once (no Nagle delay): a station's
  // frames are a few bytes each.
  SocketStatus Connect(const SocketAddress& address, SocketClock::time_point deadline);

  // Sends what the connection takes now, up to size bytes: Done with the
  // count in `sent`, NotReady, Closed or Failed.
  SocketStatus Send(const void* data, std::size_t size, std::size_t& sent);

  // Receives what has arrived, up to size bytes: Done with the count in
  // `received`, NotReady, Closed (end of the stream) or Failed.
  SocketStatus Receive(void* buffer, std::size_t size, std::size_t& received);

  // How many bytes have arrived and wait to be received, in `count`: Done,
  // or Failed.
  SocketStatus Pending(std::size_t& count);

  // Waits until the connection can be read from (or written to), or has
  // ended, for one slice of the way to the deadline (WaitSlice in
  // line/KeptTimeouts.h): Done when the connection is ready, NotReady when
  // it is not yet (or a signal came), Failed. The caller waits again for
  // what is left.
  SocketStatus Wait(bool forWriting, std::optional<SocketClock::time_point> deadline);

  // Waits, one slice of the way to the deadline, for the other end to close
  // the connection or for it to fail, while what arrives stays unread:
  // Closed when it has, NotReady when not yet (or a signal came), Failed.
  // Winsock has no wait for the close alone (its select and WSAPoll report
  // a close only as data to read), so there it sleeps the slice and answers
  // NotReady.
  SocketStatus WaitForClose(SocketClock::time_point deadline);

  // The system's error number of the last call that Failed (or was
  // Refused, or Closed by a reset), 0 where none applies.
  int error() const { return error_; }

 private:
  std::intptr_t handle_ = -1;  // a descriptor on POSIX, a SOCKET on Windows
  int error_ = 0;
};

}  // namespace orvik
