// Network ports that do not open, each reported within the open's 5 s
// bound: a name that does not resolve (in a network of the test's own, so
// that no name server outside the machine is asked), a refused port, a
// blackholed address (a local listener whose backlog is full, so that no
// address outside this machine is ever tried), a server that never speaks,
// and a Telnet server without RFC 2217.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "line/SerialLine.h"
#include "tests/support/PrivateNetwork.h"

namespace orvik {
namespace {

using testing::InPrivateNetwork;
using Clock = std::chrono::steady_clock;

struct Opened {
  PortFailure failure = PortFailure::None;
  double seconds = 0;
};

Opened Open(const std::string& name) {
  const auto start = Clock::now();
  const PortHandle port = OpenPort(name);
  Opened result{LastPortError().Failure, std::chrono::duration<double>(Clock::now() - start).count()};
  ClosePort(port);
  return result;
}

// A TCP socket on the loopback, bound to a port of its own.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int family = AF_INET) : family_(family) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
    }
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no loopback socket");
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // host:port as a network port name takes it.
  std::string Where() const { return (family_ == AF_INET ? "127.0.0.1:" : "[::1]:") + std::to_string(port_); }
  int fd() const { return fd_; }

 private:
  int family_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A listener that never accepts, its backlog filled by one connection of
// its own: the kernel drops every further connection request unanswered.
class Blackhole {
 public:
  Blackhole() {
    listen(listener_.fd(), 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&address), &size);
    if (connect(filler_, reinterpret_cast<sockaddr*>(&address), size) != 0) throw std::runtime_error("no filler");
  }
  ~Blackhole() { close(filler_); }
  std::string Where() const { return listener_.Where(); }

 private:
  LoopbackSocket listener_;
  int filler_ = -1;
};

// A listener that lets connections in (the kernel completes them) and
// never reads or says a word.
class Mute {
 public:
  Mute() { listen(listener_.fd(), 8); }
  std::string Where() const { return listener_.Where(); }

 private:
  LoopbackSocket listener_;
};

// A Telnet server that refuses the COM port option: it answers the
// client's greeting with DONT COM-PORT-OPTION and keeps the connection.
class TelnetWithoutComPort {
 public:
  TelnetWithoutComPort() {
    listen(listener_.fd(), 1);
    serving_ = std::thread([this] {
      const int client = accept(listener_.fd(), nullptr, nullptr);
      if (client < 0) return;
      const unsigned char refusal[] = {255, 254, 44, 255, 254, 0, 255, 252, 0};
      [[maybe_unused]] const ssize_t n = write(client, refusal, sizeof refusal);
      char greeting[64];
      while (read(client, greeting, sizeof greeting) > 0) {
      }
      close(client);
    });
  }
  ~TelnetWithoutComPort() {
    shutdown(listener_.fd(), SHUT_RDWR);  // ends an accept still waiting
    serving_.join();
  }
  std::string Where() const { return listener_.Where(); }

 private:
  LoopbackSocket listener_;
  std::thread serving_;
};

struct OpenCase {
  const char* name;
  std::function<Opened()> open;
  PortFailure failure;
  bool takesTheWholeBound;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class NotOpened : public ::testing::TestWithParam<OpenCase> {};

TEST_P(NotOpened, IsReportedWithinTheBound) {
  const OpenCase& c = GetParam();
  const Opened opened = c.open();
  EXPECT_EQ(opened.failure, c.failure);
  // The open's bound is 5 s; the margin is for a busy machine.
  EXPECT_LT(opened.seconds, 5.6);
  if (c.takesTheWholeBound) EXPECT_GE(opened.seconds, 4.9);
  else EXPECT_LT(opened.seconds, 1.5);
}

// The body's result, passed out of the private network: the failure and
// the seconds the open took.
std::string Told(const Opened& o) {
  return std::to_string(static_cast<int>(o.failure)) + " " + std::to_string(o.seconds);
}
Opened Heard(const std::string& text) {
  Opened o;
  int failure = -1;
  if (std::sscanf(text.c_str(), "%d %lf", &failure, &o.seconds) != 2) throw std::runtime_error(text);
  o.failure = static_cast<PortFailure>(failure);
  return o;
}

const OpenCase kCases[] = {
    {"NoSuchName",
     [] { return Heard(InPrivateNetwork({}, [] { return Told(Open("rfc2217://no-such-station.example:2217")); })); },
     PortFailure::UnknownHost, false},
    {"NameServerSilent",
     [] {
       return Heard(InPrivateNetwork({testing::NameNeverAnswered("station.example")},
                                     [] { return Told(Open("socket://station.example:4001")); }));
     },
     PortFailure::UnknownHost, true},
    {"RefusedRfc2217",
     [] {
       LoopbackSocket closed;
       return Open("rfc2217://" + closed.Where());
     },
     PortFailure::Refused, false},
    {"RefusedRawIpv6",
     [] {
       LoopbackSocket closed(AF_INET6);
       return Open("socket://" + closed.Where());
     },
     PortFailure::Refused, false},
    {"BlackholedRfc2217",
     [] {
       Blackhole hole;
       return Open("rfc2217://" + hole.Where());
     },
     PortFailure::NoAnswer, true},
    {"BlackholedRaw",
     [] {
       Blackhole hole;
       return Open("socket://" + hole.Where());
     },
     PortFailure::NoAnswer, true},
    {"MuteTelnetServer",
     [] {
       Mute mute;
       return Open("rfc2217://" + mute.Where());
     },
     PortFailure::NoAnswer, true},
    {"TelnetServerWithoutRfc2217",
     [] {
       TelnetWithoutComPort server;
       return Open("rfc2217://" + server.Where());
     },
     PortFailure::NotATerminal, false},
};

INSTANTIATE_TEST_SUITE_P(Causes, NotOpened, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(NetworkOpen, ARawServerThatSaysNothingIsAnOpenPort) {
  // Its station may be silent; that is for an exchange to find out.
  Mute mute;
  const PortHandle port = OpenPort("socket://" + mute.Where());
  EXPECT_NE(port, InvalidPortHandle);
  ClosePort(port);
}

}  // namespace
}  // namespace orvik
