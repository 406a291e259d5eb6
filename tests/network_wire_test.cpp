// The RFC 2217 line against a scripted server on 127.0.0.1, to see the
// bytes on the wire and when the line waits for the server: its greeting,
// its questions only once the option is agreed, the station's settings,
// the purge that drops what the server sent before its word, a frame
// with its 255 doubled, and a write that times out against a server that
// has stopped reading.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "line/SerialLine.h"
#include "tests/support/Loopback.h"
#include "tests/support/Sanitizer.h"
#include "tests/support/TelnetBytes.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

using namespace testing::telnet;

// The server's end of one connection: what the client sent, in order.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}

  // Reads until the client has sent these bytes next; false when it did
  // not within 3 s.
  bool Next(const std::string& bytes) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (received_.size() < at_ + bytes.size() && std::chrono::steady_clock::now() < giveUp) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) break;
      received_.append(chunk, static_cast<std::size_t>(n));
    }
    const bool matched = received_.compare(at_, bytes.size(), bytes) == 0;
    at_ += bytes.size();
    return matched;
  }
  // Whether the client sends nothing within the wait.
  bool Quiet(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, waitMs) == 0;
  }
  // Reads what the client has sent until nothing more comes for the wait,
  // and returns it.
  std::string Drain(int quietMs) {
    const std::size_t from = received_.size();
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, quietMs) > 0) {
      char chunk[65536];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) break;
      received_.append(chunk, static_cast<std::size_t>(n));
    }
    at_ = received_.size();
    return received_.substr(from);
  }
  void Send(const std::string& bytes) { [[maybe_unused]] const ssize_t n = write(fd_, bytes.data(), bytes.size()); }
  const std::string& received() const { return received_; }

 private:
  int fd_;
  std::string received_;
  std::size_t at_ = 0;
};

// One client, served by the script on a thread of its own.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<bool(Peer&)> script) {
    listener_ = testing::ListenOnLoopback(port_);
    serving_ = std::thread([this, script] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) {
        followed_.set_value(false);
        return;
      }
      Peer peer(client);
      followed_.set_value(script(peer));
      // Holds the connection until the client lets it go.
      char rest[256];
      while (read(client, rest, sizeof rest) > 0) {
      }
      close(client);
    });
  }
  ~ScriptedServer() {
    shutdown(listener_, SHUT_RDWR);
    serving_.join();
    close(listener_);
  }
  std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  // Whether the client said everything the script waited for, in order.
  bool Followed() {
    std::future<bool> result = followed_.get_future();
    return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready && result.get();
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread serving_;
  std::promise<bool> followed_;
};

const std::string kGreeting = Bytes({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, COMPORT});
const std::string kQuery =
    ComPort({1, 0, 0, 0, 0}) + ComPort({2, 0}) + ComPort({3, 0}) + ComPort({4, 0}) + ComPort({5, 0});
const std::string kStationSettings =
    ComPort({1, 0, 0, 0x25, 0x80}) + ComPort({2, 8}) + ComPort({3, 1}) + ComPort({4, 1}) + ComPort({5, 1});
const std::string kStationAnswers =
    ComPort({101, 0, 0, 0x25, 0x80}) + ComPort({102, 8}) + ComPort({103, 1}) + ComPort({104, 1}) + ComPort({105, 1});
const std::string kPurge = ComPort({12, 1});

TEST(Rfc2217Wire, WhatTheLineSaysAndWhenItWaits) {
  ScriptedServer server([](Peer& peer) {
    if (!peer.Next(kGreeting)) return false;
    // Agreed late: the line must not ask about the port before this.
    if (!peer.Quiet(100)) return false;
    peer.Send(Bytes({IAC, DO, COMPORT, IAC, WILL, 0, IAC, DO, 0}));
    const std::string answers = ComPort({101, 0, 0, 0x04, 0xB0}) + ComPort({102, 7}) + ComPort({103, 3}) +
                                ComPort({104, 2}) + ComPort({105, 1});
    // Asked twice: the second time, to time the round trip.
    for (int asked = 0; asked < 2; ++asked) {
      if (!peer.Next(kQuery)) return false;
      peer.Send(answers);
    }
    if (!peer.Next(kStationSettings)) return false;
    peer.Send(kStationAnswers);
    if (!peer.Next(kPurge)) return false;
    // What the port received before the purge is still on its way when
    // the server gives its word; what comes after is the station's.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peer.Send("STALE" + ComPort({112, 1}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer.Send("FRESH");
    return peer.Next(Bytes({0x44, 0xFF, 0xFF, 0x0C, 0x1F, 0x0D, 0x3B, 0x3B, 0x01}));
  });

  const PortHandle port = OpenPort(server.Name());
  ASSERT_NE(port, InvalidPortHandle) << LastPortError();
  PortSettings settings;
  ASSERT_TRUE(GetPortSettings(port, settings));
  EXPECT_EQ(settings.BaudRate, 1200u);
  EXPECT_EQ(settings.ByteSize, 7);
  ASSERT_TRUE(BuildPortSettings(server.Name() + ": baud=9600 parity=N data=8 stop=1", settings));
  EXPECT_TRUE(SetPortSettings(port, settings));
  EXPECT_TRUE(SetPortTimeouts(port, {10ms, 1ms, 2000ms, 1ms, 10ms}));

  EXPECT_TRUE(DiscardInput(port));
  char reply[5];
  std::uint32_t received = 0;
  ASSERT_TRUE(ReadPort(port, reply, sizeof reply, received));
  EXPECT_EQ(std::string(reply, received), "FRESH");

  const std::uint8_t frame[] = {0x44, 0xFF, 0x0C, 0x1F, 0x0D, 0x3B, 0x3B, 0x01};
  std::uint32_t written = 0;
  EXPECT_TRUE(WritePort(port, frame, sizeof frame, written));
  EXPECT_EQ(written, sizeof frame);
  EXPECT_TRUE(server.Followed());
  ClosePort(port);
}

TEST(Rfc2217Wire, SettingsTheServerDoesNotTakeAreRefused) {
  // The server keeps 1200 baud whatever it is asked.
  ScriptedServer server([](Peer& peer) {
    if (!peer.Next(kGreeting)) return false;
    peer.Send(Bytes({IAC, DO, COMPORT}));
    const std::string keeps1200 = ComPort({101, 0, 0, 0x04, 0xB0}) + ComPort({102, 8}) + ComPort({103, 1}) +
                                  ComPort({104, 1}) + ComPort({105, 1});
    for (int asked = 0; asked < 2; ++asked) {
      if (!peer.Next(kQuery)) return false;
      peer.Send(keeps1200);
    }
    if (!peer.Next(kStationSettings)) return false;
    peer.Send(keeps1200);
    return true;
  });
  const PortHandle port = OpenPort(server.Name());
  ASSERT_NE(port, InvalidPortHandle);
  PortSettings station;
  station.BaudRate = 9600;
  EXPECT_FALSE(SetPortSettings(port, station));
  EXPECT_EQ(LastPortError().Failure, PortFailure::BadSettings);
  PortSettings now;
  ASSERT_TRUE(GetPortSettings(port, now));
  EXPECT_EQ(now.BaudRate, 1200u) << "what the server confirmed";
  EXPECT_TRUE(server.Followed());
  ClosePort(port);
}

// What a client's Telnet stream carries as data: 255s undoubled; false
// when anything else than a doubled 255 follows an IAC.
bool TelnetData(const std::string& wire, std::string& data) {
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != static_cast<char>(IAC)) {
      data += wire[i];
      continue;
    }
    if (i + 1 == wire.size() || wire[++i] != static_cast<char>(IAC)) return false;
    data += static_cast<char>(IAC);
  }
  return true;
}

TEST(Rfc2217Wire, AWriteThatTheServerStopsTakingEndsAtItsTimeoutWithNo255Split) {
  // A write of 255s far larger than what the connection holds while the
  // server does not read: 16 MiB on the wire. Where the connection stops
  // taking them depends on the system's buffers; with one byte before the
  // 255s or none, one of the two stops in the middle of a doubled 255 as
  // long as the buffers hold about the same both times.
  bool splitInAPair = false;
  for (const std::string before : {"", "A"}) {
    std::promise<void> timedOut, nextWritten;
    std::promise<std::size_t> firstPart;
    std::promise<std::string> wire;
    ScriptedServer server([&](Peer& peer) {
      if (!peer.Next(kGreeting)) return false;
      peer.Send(Bytes({IAC, DO, COMPORT}));
      // Asked twice, the second time to time the round trip.
      for (int round = 0; round < 2; ++round) {
        if (!peer.Next(kQuery)) return false;
        peer.Send(kStationAnswers);
      }
      // Reads nothing more until the client's write has timed out.
      timedOut.get_future().wait();
      std::string all = peer.Drain(300);
      firstPart.set_value(all.size());
      nextWritten.get_future().wait();
      all += peer.Drain(300);
      wire.set_value(all);
      return true;
    });
    const PortHandle port = OpenPort(server.Name());
    ASSERT_NE(port, InvalidPortHandle) << LastPortError();
    ASSERT_TRUE(SetPortTimeouts(port, {0ms, 0ms, 0ms, 0ms, 300ms}));

    const std::string data = before + std::string(8 << 20, static_cast<char>(IAC));
    std::uint32_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WritePort(port, data.data(), static_cast<std::uint32_t>(data.size()), written));
    EXPECT_EQ(LastPortError().Failure, PortFailure::TimedOut);
    // Its 300 ms, and a margin for escaping and copying megabytes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::WorkTimeBound(std::chrono::seconds(2)));
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());

    timedOut.set_value();
    const std::size_t taken = firstPart.get_future().get();
    if (taken % 2 != before.size() % 2) splitInAPair = true;
    std::uint32_t next = 0;
    EXPECT_TRUE(WritePort(port, "R", 1, next));
    nextWritten.set_value();

    // The server received the bytes counted as written and then the next
    // write's: the 255 cut in two was completed first, not followed by a
    // byte that the server would take for a command.
    std::string received;
    EXPECT_TRUE(TelnetData(wire.get_future().get(), received)) << "a lone IAC on the wire";
    EXPECT_EQ(received.size(), written + 1u) << "the data bytes that reached the server, and the next write's";
    EXPECT_TRUE(received.compare(0, written, data, 0, written) == 0 && received.back() == 'R');
    EXPECT_TRUE(server.Followed());
    ClosePort(port);
  }
  EXPECT_TRUE(splitInAPair) << "neither write stopped inside a doubled 255";
}

}  // namespace
}  // namespace orvik
