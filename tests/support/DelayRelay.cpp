#include "tests/support/DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <list>
#include <stdexcept>
#include <vector>

namespace orvik::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one end, to be written to the other when due; an empty
// chunk marked `end` is the end of the direction.
struct Chunk {
  Clock::time_point due;
  std::string bytes;
  bool end = false;
};

struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Chunk> held;
  bool readEnded = false;  // the end came from `from`
  bool done = false;       // and was passed on to `to`
  bool blocked = false;    // `to` took less than it was given; wait for POLLOUT
};

struct Session {
  int client = -1;
  int target = -1;
  Clock::time_point connectAt;
  Direction up;    // client to target
  Direction down;  // target to client
  bool broken = false;
};

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int on = 1;
  // Each chunk goes out when it is due, not when Nagle would let it.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int ConnectTo(const std::string& host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  do result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return -1;
  }
  SetNonBlocking(fd);
  return fd;
}

// Reads what `from` has and holds it for the delay.
void Take(Direction& d, Clock::time_point now, std::chrono::milliseconds delay, bool& broken) {
  char chunk[65536];
  const ssize_t n = read(d.from, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    d.held.push_back({now + delay, std::string(chunk, static_cast<std::size_t>(n))});
    return;
  }
  if (n < 0) broken = true;  // a reset: the end of both ways at once
  d.readEnded = true;
  d.held.push_back({now + delay, {}, true});
}

// Writes to `to` what is due; a full socket buffer waits for POLLOUT.
void Pass(Direction& d, Clock::time_point now, bool& broken) {
  d.blocked = false;
  while (!d.held.empty() && d.held.front().due <= now) {
    Chunk& front = d.held.front();
    if (front.end) {
      shutdown(d.to, SHUT_WR);
      d.done = true;
      d.held.clear();
      return;
    }
    const ssize_t n = send(d.to, front.bytes.data(), front.bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      d.blocked = true;
      return;
    }
    if (n < 0) {
      broken = true;
      return;
    }
    front.bytes.erase(0, static_cast<std::size_t>(n));
    if (front.bytes.empty()) d.held.pop_front();
  }
}

void CloseSession(Session& s) {
  if (s.client >= 0) close(s.client);
  if (s.target >= 0) close(s.target);
  s.client = s.target = -1;
}

}  // namespace

DelayRelay::DelayRelay(const std::string& targetHost, std::uint16_t targetPort, std::chrono::milliseconds delay)
    : targetHost_(targetHost), targetPort_(targetPort), delay_(delay) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("the relay cannot listen on the loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

DelayRelay::~DelayRelay() {
  const char stop = 1;
  while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void DelayRelay::Run() {
  std::list<Session> sessions;
  for (;;) {
    Clock::time_point now = Clock::now();
    // Connect what is due, pass on what is due, and find the next moment due.
    Clock::time_point next = Clock::time_point::max();
    for (auto s = sessions.begin(); s != sessions.end();) {
      if (s->target < 0 && now >= s->connectAt) {
        s->target = ConnectTo(targetHost_, targetPort_);
        if (s->target < 0) s->broken = true;
        s->up.to = s->down.from = s->target;
      }
      if (s->target >= 0) {
        Pass(s->up, now, s->broken);
        Pass(s->down, now, s->broken);
      }
      if (s->broken || (s->up.done && s->down.done)) {
        CloseSession(*s);
        s = sessions.erase(s);
        continue;
      }
      if (s->target < 0) next = std::min(next, s->connectAt);
      for (const Direction* d : {&s->up, &s->down})
        if (!d->held.empty() && !d->blocked && s->target >= 0) next = std::min(next, d->held.front().due);
      ++s;
    }

    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<std::pair<Session*, Direction*>> owners{{nullptr, nullptr}, {nullptr, nullptr}};
    for (Session& s : sessions) {
      for (Direction* d : {&s.up, &s.down}) {
        if (d->from >= 0 && !d->readEnded) {
          watched.push_back({d->from, POLLIN, 0});
          owners.emplace_back(&s, d);
        }
        if (d->blocked) {
          watched.push_back({d->to, POLLOUT, 0});
          owners.emplace_back(&s, nullptr);
        }
      }
    }
    int waitMs = -1;
    if (next != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      waitMs = static_cast<int>(std::max<long long>(0, left));
    }
    if (poll(watched.data(), watched.size(), waitMs) < 0 && errno != EINTR) break;
    if (watched[0].revents) break;

    now = Clock::now();
    if (watched[1].revents & POLLIN) {
      for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        SetNonBlocking(client);
        Session& s = sessions.emplace_back();
        s.client = s.up.from = s.down.to = client;
        s.connectAt = now + delay_;
      }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) {
      auto [session, direction] = owners[i];
      if (!watched[i].revents || !direction) continue;  // POLLOUT: the next round passes on what is due
      Take(*direction, now, delay_, session->broken);
    }
  }
  for (Session& s : sessions) CloseSession(s);
}

}  // namespace orvik::testing
