#pragma once
// A serial port server on 127.0.0.1 that serves its one client badly, on a
// thread of its own: one that floods it, one that never ends a Telnet
// subnegotiation, one that negotiates without reading, one that hangs up
// at once. Where it floods, it plays the station first as far as the reply
// to the set-time frame, so that the tool is in the middle of its exchanges
// when the flood begins.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace orvik::testing {

enum class ServerForm { Raw, Rfc2217 };

enum class Hostility {
  // A station up to its "OK" to the set-time frame, then data bytes ('x')
  // without end, no longer reading (so an RFC 2217 purge goes unanswered).
  DataFloodAfterSetReply,
  // The same, but the flood is Telnet's no-operation, IAC NOP: no data on
  // RFC 2217, the bytes 255 241 as data on raw TCP.
  NopFloodAfterSetReply,
  // Zero bytes without end from the moment the client connects.
  ZerosDuringOpen,
  // RFC 2217: the COM port option agreed, then IAC SB COM-PORT and bytes
  // without end.
  EndlessSubnegotiation,
  // RFC 2217: IAC WILL of an option that no client wants, without end,
  // never reading what the client answers.
  WillFloodNeverReading,
  // Closes the connection as soon as it is made, as a server that serves
  // one client at a time does to a second.
  ClosesAtOnce,
  // Resets it as soon as it is made.
  ResetsAtOnce,
};

class HostileServer {
 public:
  HostileServer(ServerForm form, Hostility hostility);
  ~HostileServer();  // cuts the client off and waits for the thread
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  // rfc2217://127.0.0.1:P or socket://127.0.0.1:P.
  std::string Name() const;

  // How many bytes it has handed to the connection so far, while it serves.
  std::uint64_t sent() const { return sent_; }

  // Ends the serving, cutting the client off if it is still there, and
  // gives how many bytes it handed to the connection in all, to show that a
  // flood really ran. Read only once the thread has ended: a count read
  // while it runs can miss a send that the client has already seen.
  std::uint64_t SentInAll();

 private:
  void Stop();
  void Serve(int client);
  void PlayStationUntilTheFrame(int client);
  void Flood(int client, const std::string& unit);

  ServerForm form_;
  Hostility hostility_;
  int listener_ = -1;
  std::atomic<int> client_{-1};
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> sent_{0};
  std::thread serving_;
};

}  // namespace orvik::testing
