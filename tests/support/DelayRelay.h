#pragma once
// A TCP relay on 127.0.0.1 that holds every byte for a fixed time in each
// direction, as a network with that latency would: a station server a few
// hops away, for the tests and benchmarks of the tool's round-trip
// correction. Bytes keep their order and their spacing; the end of a
// direction (its FIN) is held as long. A connection to the target is made
// the delay after the client's, so that a client which connects again at
// once reaches a server that has already seen the last one go.
//
// What it cannot hold is TCP's own handshake: the kernel completes the
// client's connect at once, so a round trip timed by the connect reads 0.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace orvik::testing {

class DelayRelay {
 public:
  // Relays to targetHost (an IPv4 address) at targetPort, delaying each way
  // by `delay`; listens on a free port of 127.0.0.1 from its return.
  DelayRelay(const std::string& targetHost, std::uint16_t targetPort, std::chrono::milliseconds delay);
  // Stops relaying and closes every connection, whatever it still holds.
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void Run();

  std::string targetHost_;
  std::uint16_t targetPort_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to by the destructor to stop Run
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace orvik::testing
