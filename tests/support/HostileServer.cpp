#include "tests/support/HostileServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/Loopback.h"

namespace orvik::testing {

namespace {

constexpr char IAC = char(255), DONT = char(254), DO = char(253), WILL = char(251), SB = char(250), SE = char(240),
               NOP = char(241);
constexpr char BINARY = 0, COMPORT = 44;

// The station's line as the server reports it: 9600 baud, 8N1, no flow
// control, the answer (code + 100) to each of RFC 2217's five settings.
std::string SettingAnswer(char code) {
  std::string value;
  switch (code) {
    case 1: value = std::string("\x00\x00\x25\x80", 4); break;
    case 2: value = "\x08"; break;
    default: value = "\x01"; break;
  }
  return std::string{IAC, SB, COMPORT, static_cast<char>(code + 100)} + value + std::string{IAC, SE};
}

bool SendAll(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

HostileServer::HostileServer(ServerForm form, Hostility hostility) : form_(form), hostility_(hostility) {
  listener_ = ListenOnLoopback(port_);
  serving_ = std::thread([this] {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    if (hostility_ == Hostility::ClosesAtOnce || hostility_ == Hostility::ResetsAtOnce) {
      // A linger of 0 turns the close into a reset.
      const linger now{1, 0};
      if (hostility_ == Hostility::ResetsAtOnce) setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      close(client);
      return;
    }
    client_ = client;
    Serve(client);
    // Holds the connection until the client lets it go (or the test ends).
    char rest[4096];
    while (read(client, rest, sizeof rest) > 0) {
    }
  });
}

HostileServer::~HostileServer() {
  Stop();
  if (client_ >= 0) close(client_);
  close(listener_);
}

void HostileServer::Stop() {
  if (!serving_.joinable()) return;
  shutdown(listener_, SHUT_RDWR);
  if (client_ >= 0) shutdown(client_, SHUT_RDWR);
  serving_.join();
}

std::uint64_t HostileServer::SentInAll() {
  Stop();
  return sent_;
}

std::string HostileServer::Name() const {
  return (form_ == ServerForm::Rfc2217 ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port_);
}

void HostileServer::Serve(int client) {
  switch (hostility_) {
    case Hostility::DataFloodAfterSetReply:
      PlayStationUntilTheFrame(client);
      SendAll(client, "OK");
      return Flood(client, "x");
    case Hostility::NopFloodAfterSetReply:
      PlayStationUntilTheFrame(client);
      SendAll(client, "OK");
      return Flood(client, {IAC, NOP});
    case Hostility::ZerosDuringOpen: return Flood(client, std::string(1, '\0'));
    case Hostility::EndlessSubnegotiation:
      SendAll(client, {IAC, DO, COMPORT, IAC, SB, COMPORT});
      return Flood(client, "\x01");
    case Hostility::WillFloodNeverReading: return Flood(client, {IAC, WILL, 7});
    case Hostility::ClosesAtOnce:
    case Hostility::ResetsAtOnce: return;  // done before serving
  }
}

// Answers the client as a station behind a well-behaved server would, up
// to the 8 data bytes of the set-time frame.
void HostileServer::PlayStationUntilTheFrame(int client) {
  if (form_ == ServerForm::Rfc2217) SendAll(client, {IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, COMPORT});
  enum class Parse { Data, Command, Option, Sub, SubCommand } parse = Parse::Data;
  std::string sub;
  int data = 0;
  while (data < 8) {
    char chunk[256];
    const ssize_t n = read(client, chunk, sizeof chunk);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const char b = chunk[i];
      if (form_ == ServerForm::Raw) {
        ++data;
        continue;
      }
      switch (parse) {
        case Parse::Data:
          if (b == IAC) parse = Parse::Command;
          else ++data;
          break;
        case Parse::Command:
          if (b == IAC) ++data, parse = Parse::Data;
          else if (b == SB) sub.clear(), parse = Parse::Sub;
          else if (static_cast<unsigned char>(b) >= static_cast<unsigned char>(WILL)) parse = Parse::Option;
          else parse = Parse::Data;
          break;
        case Parse::Option: parse = Parse::Data; break;
        case Parse::Sub:
          if (b == IAC) parse = Parse::SubCommand;
          else sub += b;
          break;
        case Parse::SubCommand:
          if (b == SE) {
            // sub is COM-PORT, a code and its value: the five settings are
            // answered with the station's, a purge with its own value.
            if (sub.size() >= 3 && sub[0] == COMPORT && sub[1] >= 1 && sub[1] <= 5)
              SendAll(client, SettingAnswer(sub[1]));
            if (sub.size() >= 3 && sub[0] == COMPORT && sub[1] == 12)
              SendAll(client, std::string{IAC, SB, COMPORT, 112, sub[2], IAC, SE});
            parse = Parse::Data;
          } else {
            sub += b;
            parse = Parse::Sub;
          }
          break;
      }
    }
  }
}

// Sends the unit over and over, as fast as the connection takes it, until
// the connection ends. A send cut short goes on where it stopped, so that
// the stream stays whole units (a split IAC NOP would turn into data).
// Each send takes only what the connection has room for at once and is
// counted as it returns: a blocking send of the whole block that the client
// cuts off half way fails, and would count none of the bytes that went.
void HostileServer::Flood(int client, const std::string& unit) {
  // Made by doubling, in a few steps: a flood during the open must begin
  // within the open's first 100 ms, even in a slow sanitizer build.
  std::string block = unit;
  while (block.size() < 1024 * 1024) block += block;
  for (std::size_t at = 0;;) {
    pollfd room{client, POLLOUT, 0};
    if (poll(&room, 1, -1) < 0 && errno != EINTR) return;
    const ssize_t n = send(client, block.data() + at, block.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return;
    sent_ += static_cast<std::uint64_t>(n);
    at = (at + static_cast<std::size_t>(n)) % block.size();
  }
}

}  // namespace orvik::testing
