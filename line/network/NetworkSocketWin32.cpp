// The network line's system calls with Winsock. They mean what the POSIX
// ones mean; Winsock differs in names, in its error codes, in needing to be
// started once, and in telling a failed connect through the exception set
// of select() rather than as a writable socket.

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>

#include <algorithm>
#include <thread>

#include "line/KeptTimeouts.h"
#include "line/network/NetworkSocket.h"

namespace orvik {

namespace {

constexpr std::intptr_t kNoSocket = -1;

SOCKET Handle(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Waits until the socket is ready or has failed, one slice of the way to
// the deadline (WaitSlice); what select() returns, and whether the socket
// failed.
int SelectOnce(SOCKET socket, bool forWriting, std::optional<SocketClock::time_point> deadline, bool& failed) {
  fd_set ready;
  fd_set failures;
  FD_ZERO(&ready);
  FD_ZERO(&failures);
  FD_SET(socket, &ready);
  FD_SET(socket, &failures);
  const auto left = std::chrono::ceil<std::chrono::microseconds>(WaitSlice(deadline));
  timeval wait{0, static_cast<long>(left.count())};
  const int count = select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failures, &wait);
  failed = count > 0 && FD_ISSET(socket, &failures);
  return count;
}

bool IsClosedBy(int error) { return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN; }

// What a connect's error says. A reset is a server that took the
// connection and let it go at once, as one serving another client may:
// under load the reset can come before the connect is seen complete.
SocketStatus ConnectStatus(int error) {
  switch (error) {
    case 0: return SocketStatus::Done;
    case WSAECONNREFUSED: return SocketStatus::Refused;
    case WSAECONNRESET:
    case WSAECONNABORTED: return SocketStatus::Closed;
    default: return SocketStatus::Failed;
  }
}

}  // namespace

// Winsock is started on the first call that needs it, and stays up for the
// rest of the program.
int StartSockets() {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

NetworkSocket::~NetworkSocket() {
  if (handle_ != kNoSocket) closesocket(Handle(handle_));
}

NetworkSocket::NetworkSocket(NetworkSocket&& other) noexcept : handle_(other.handle_), error_(other.error_) {
  other.handle_ = kNoSocket;
}

NetworkSocket& NetworkSocket::operator=(NetworkSocket&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(error_, other.error_);
  return *this;
}

SocketStatus NetworkSocket::Connect(const SocketAddress& address, SocketClock::time_point deadline) {
  if (const int notStarted = StartSockets(); notStarted != 0) {
    error_ = notStarted;
    return SocketStatus::Failed;
  }
  const auto* target = reinterpret_cast<const sockaddr*>(address.Bytes.data());
  const SOCKET socket = ::socket(target->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    error_ = WSAGetLastError();
    return SocketStatus::Failed;
  }
  if (handle_ != kNoSocket) closesocket(Handle(handle_));
  handle_ = static_cast<std::intptr_t>(socket);
  u_long nonBlocking = 1;
  ioctlsocket(socket, FIONBIO, &nonBlocking);
  const BOOL on = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  // Every segment acknowledged at once, not up to 200 ms later: a server
  // that writes its answers one small segment at a time under Nagle's
  // algorithm (ser2net's to the negotiation and to each setting) holds the
  // next until this one is acknowledged. Windows 8 and later take the
  // request; an older system (and wine) refuses it and keeps its delay.
  TCP_ACK_FREQUENCY_PARAMETERS everySegment{1};
  DWORD returned = 0;
  WSAIoctl(socket, SIO_TCP_SET_ACK_FREQUENCY, &everySegment, sizeof everySegment, nullptr, 0, &returned, nullptr,
           nullptr);

  if (connect(socket, target, static_cast<int>(address.Bytes.size())) != 0) {
    error_ = WSAGetLastError();
    if (error_ != WSAEWOULDBLOCK) return ConnectStatus(error_);
  }
  bool failed = false;
  while (true) {
    if (SocketClock::now() >= deadline) return SocketStatus::TimedOut;
    const int ready = SelectOnce(socket, true, deadline, failed);
    if (ready == SOCKET_ERROR) {
      error_ = WSAGetLastError();
      return SocketStatus::Failed;
    }
    if (ready > 0) break;
  }
  int result = 0;
  int size = sizeof result;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &size) != 0)
    result = WSAGetLastError();
  if (failed && result == 0) result = WSAECONNREFUSED;
  error_ = result;
  return ConnectStatus(result);
}

// Windows has no SIGPIPE: a send on a reset connection only fails.
SocketStatus NetworkSocket::Send(const void* data, std::size_t size, std::size_t& sent) {
  sent = 0;
  const int n = send(Handle(handle_), static_cast<const char*>(data), static_cast<int>(size), 0);
  if (n != SOCKET_ERROR) {
    sent = static_cast<std::size_t>(n);
    return SocketStatus::Done;
  }
  error_ = WSAGetLastError();
  if (error_ == WSAEWOULDBLOCK) return SocketStatus::NotReady;
  return IsClosedBy(error_) ? SocketStatus::Closed : SocketStatus::Failed;
}

SocketStatus NetworkSocket::Receive(void* buffer, std::size_t size, std::size_t& received) {
  received = 0;
  const int n = recv(Handle(handle_), static_cast<char*>(buffer), static_cast<int>(size), 0);
  if (n > 0) {
    received = static_cast<std::size_t>(n);
    return SocketStatus::Done;
  }
  if (n == 0) return SocketStatus::Closed;
  error_ = WSAGetLastError();
  if (error_ == WSAEWOULDBLOCK) return SocketStatus::NotReady;
  return IsClosedBy(error_) ? SocketStatus::Closed : SocketStatus::Failed;
}

SocketStatus NetworkSocket::Pending(std::size_t& count) {
  u_long n = 0;
  if (ioctlsocket(Handle(handle_), FIONREAD, &n) == SOCKET_ERROR) {
    error_ = WSAGetLastError();
    return SocketStatus::Failed;
  }
  count = n;
  return SocketStatus::Done;
}

SocketStatus NetworkSocket::Wait(bool forWriting, std::optional<SocketClock::time_point> deadline) {
  bool failed = false;
  const int ready = SelectOnce(Handle(handle_), forWriting, deadline, failed);
  if (ready > 0) return SocketStatus::Done;  // a failed connection is ready too: the next call tells
  if (ready == 0) return SocketStatus::NotReady;
  error_ = WSAGetLastError();
  return error_ == WSAEINTR ? SocketStatus::NotReady : SocketStatus::Failed;
}

SocketStatus NetworkSocket::WaitForClose(SocketClock::time_point deadline) {
  std::this_thread::sleep_for(WaitSlice(deadline));
  return SocketStatus::NotReady;
}

}  // namespace orvik
