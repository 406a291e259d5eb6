// The delaying relay that the round-trip tests and benchmarks put between
// the tool and a station server: each way held by its delay, the bytes in
// their order and with their spacing, the end of a direction held too, and
// a client that comes back at once served by a ser2net that has already
// seen it go.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/DelayRelay.h"
#include "tests/support/Loopback.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using namespace std::chrono;
using Clock = steady_clock;

constexpr milliseconds kDelay{50};
// How much later than its delay the relay may pass a byte on: a busy
// machine wakes its thread late, never early.
constexpr milliseconds kSlack{500};

// A descriptor closed at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A server on 127.0.0.1 that the test plays itself.
class Target {
 public:
  Target() : listener_(testing::ListenOnLoopback(port_, 4)) {}
  std::uint16_t port() const { return port_; }

  // The next connection, or -1 when none came within 3 s.
  int Accept() {
    pollfd p{listener_.get(), POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) return -1;
    return accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  std::uint16_t port_ = 0;  // before listener_, which sets it
  Fd listener_;
};

// Reads exactly `size` bytes, or fewer when the other end ended or 3 s
// passed; `firstAt` is when the first of them came.
std::string ReadBytes(int fd, std::size_t size, Clock::time_point* firstAt = nullptr) {
  std::string got;
  char chunk[65536];
  while (got.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, size - got.size()));
    if (n <= 0) break;
    if (got.empty() && firstAt) *firstAt = Clock::now();
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// When the other end's end came (read gave 0), or nothing within 3 s.
std::optional<Clock::time_point> EndAt(int fd) {
  char byte;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 3000) <= 0 || read(fd, &byte, 1) != 0) return std::nullopt;
  return Clock::now();
}

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TEST(DelayRelay, HoldsTheConnectionAndEachWayByItsDelay) {
  Target target;
  testing::DelayRelay relay("127.0.0.1", target.port(), kDelay);

  const auto connected = Clock::now();
  const Fd client(testing::ConnectToLoopback(relay.port()));
  ASSERT_GE(client.get(), 0);
  const Fd server(target.Accept());
  const auto accepted = Clock::now();
  ASSERT_GE(server.get(), 0);
  EXPECT_GE(accepted - connected, kDelay) << "the relay's own connection comes the delay later";

  const struct {
    const char* way;
    int from, to;
  } ways[] = {{"up", client.get(), server.get()}, {"down", server.get(), client.get()}};
  for (const auto& w : ways) {
    const auto sent = Clock::now();
    ASSERT_TRUE(WriteAll(w.from, "ping"));
    Clock::time_point came;
    EXPECT_EQ(ReadBytes(w.to, 4, &came), "ping") << w.way;
    EXPECT_GE(came - sent, kDelay) << w.way;
    EXPECT_LT(came - sent, kDelay + kSlack) << w.way;
  }
}

TEST(DelayRelay, BytesKeepTheirOrderAndTheirSpacing) {
  Target target;
  testing::DelayRelay relay("127.0.0.1", target.port(), kDelay);
  const Fd client(testing::ConnectToLoopback(relay.port()));
  const Fd server(target.Accept());
  ASSERT_GE(server.get(), 0);

  // Two bytes 150 ms apart, then more than the sockets' buffers hold at
  // once, which the relay passes on in parts as the far end takes them.
  std::string bulk(4 << 20, '\0');
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>(i * 7 % 251);
  std::thread writer([&] {
    WriteAll(client.get(), "a");
    std::this_thread::sleep_for(150ms);
    WriteAll(client.get(), "b");
    WriteAll(client.get(), bulk);
  });
  Clock::time_point aAt, bAt;
  const std::string a = ReadBytes(server.get(), 1, &aAt);
  const std::string b = ReadBytes(server.get(), 1, &bAt);
  const std::string rest = ReadBytes(server.get(), bulk.size());
  writer.join();
  EXPECT_EQ(a + b, "ab");
  EXPECT_GE(bAt - aAt, 120ms) << "the pause between the two is kept";
  EXPECT_TRUE(rest == bulk) << "got " << rest.size() << " of " << bulk.size() << " bytes, or not in order";
}

TEST(DelayRelay, TheEndOfEachDirectionIsHeldAsLong) {
  Target target;
  testing::DelayRelay relay("127.0.0.1", target.port(), kDelay);
  const Fd client(testing::ConnectToLoopback(relay.port()));
  const Fd server(target.Accept());
  ASSERT_GE(server.get(), 0);

  // The client ends its side; what the server still sends reaches it after.
  const auto ended = Clock::now();
  shutdown(client.get(), SHUT_WR);
  const auto serverSaw = EndAt(server.get());
  ASSERT_TRUE(serverSaw) << "the server never saw the client's end";
  EXPECT_GE(*serverSaw - ended, kDelay);
  EXPECT_LT(*serverSaw - ended, kDelay + kSlack);
  ASSERT_TRUE(WriteAll(server.get(), "bye"));
  EXPECT_EQ(ReadBytes(client.get(), 3), "bye");

  const auto closed = Clock::now();
  shutdown(server.get(), SHUT_WR);
  const auto clientSaw = EndAt(client.get());
  ASSERT_TRUE(clientSaw) << "the client never saw the server's end";
  EXPECT_GE(*clientSaw - closed, kDelay);
}

// ser2net serves one client at a time; a client that closes and connects
// again at once reaches it only after its first connection's end has.
TEST(DelayRelay, AClientThatComesBackAtOnceFindsSer2netFree) {
  testing::Simulator station;
  testing::Ser2net server(station.port());
  const std::string raw = server.RawName();
  testing::DelayRelay relay("127.0.0.1", static_cast<std::uint16_t>(std::stoi(raw.substr(raw.rfind(':') + 1))), kDelay);
  for (int visit = 1; visit <= 3; ++visit) {
    const Fd client(testing::ConnectToLoopback(relay.port()));
    ASSERT_GE(client.get(), 0);
    ASSERT_TRUE(WriteAll(client.get(), "R"));
    const std::string reply = ReadBytes(client.get(), 24);
    EXPECT_EQ(reply.size(), 24u) << "visit " << visit << ": " << reply;
    EXPECT_EQ(reply.substr(reply.size() > 2 ? reply.size() - 2 : 0), "\r\n") << "visit " << visit;
  }
}

}  // namespace
}  // namespace orvik
