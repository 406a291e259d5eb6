#pragma once
// ser2net, the serial port server, run by a test in front of a device (the
// station simulator's line) with a configuration of its own: one RFC 2217
// port and one raw TCP port, both on 127.0.0.1 only, each serving one
// client at a time, as ser2net does unless told otherwise.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace orvik::testing {

class Ser2net {
 public:
  // rfc2217Line is how ser2net sets the device up for its RFC 2217 port,
  // in its own words ("1200e72,rtscts"), before a client changes it; the
  // raw port sets it to 9600n81.
  explicit Ser2net(const std::string& device, const std::string& rfc2217Line = "9600n81");
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // The two ports as the tool names them: rfc2217://127.0.0.1:P and
  // socket://127.0.0.1:P.
  std::string Rfc2217Name() const;
  std::string RawName() const;
  std::uint16_t rfc2217Port() const { return rfc2217Port_; }
  std::uint16_t rawPort() const { return rawPort_; }

  // Stops ser2net as a shutdown of the server does (SIGTERM), and waits
  // until it has ended.
  void Stop();

 private:
  bool Start(const std::string& device, const std::string& rfc2217Line);
  void End(int signal);

  std::string folder_;  // configuration, pid file and log
  pid_t pid_ = -1;
  std::uint16_t rfc2217Port_ = 0;
  std::uint16_t rawPort_ = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
std::uint16_t FreeLoopbackPort();

}  // namespace orvik::testing
