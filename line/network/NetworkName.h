#pragma once
// Port names that reach a station over the network, in the form that
// serial libraries made common:
//
//   rfc2217://HOST:PORT   a Telnet connection with the COM port control
//                         option (RFC 2217), which sets the remote port up
//   socket://HOST:PORT    a plain TCP connection whose bytes the server
//                         passes to its port unchanged
//
// The scheme may be in any letter case. HOST is a host name (letters,
// digits and hyphens in dot-separated labels), an IPv4 address in dotted
// decimal, or an IPv6 address in brackets; PORT is a TCP port, 1 to 65535.
// Nothing may follow the port.

#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

enum class NetworkProtocol { Rfc2217, RawTcp };

struct NetworkName {
  NetworkProtocol Protocol = NetworkProtocol::Rfc2217;
  std::string Host;      // as the resolver takes it: an IPv6 address without its brackets
  bool Numeric = false;  // Host is an IPv4 or IPv6 address, not a name to look up
  std::uint16_t Port = 0;
};

// Whether the name begins with one of the two schemes, and so names a
// network port, well formed or not.
bool IsNetworkPortName(const std::string& name);

// The parts of a network port name, or nothing when it is not well formed.
std::optional<NetworkName> ParseNetworkName(const std::string& name);

}  // namespace orvik
