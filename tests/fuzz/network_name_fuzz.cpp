// Fuzzes the network port names: a name that parses must be made of what
// it parsed into, spelled as the user gave it (the scheme in any case), so
// that nothing the parser let through is dropped on the way to the
// resolver.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/network/NetworkName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::optional<orvik::NetworkName> parsed = orvik::ParseNetworkName(name);
  if (!parsed) return 0;
  if (!orvik::IsNetworkPortName(name) || parsed->Port == 0 || parsed->Host.empty()) std::abort();

  const bool ipv6 = parsed->Host.find(':') != std::string::npos;
  if (ipv6 && !parsed->Numeric) std::abort();
  const std::string scheme = parsed->Protocol == orvik::NetworkProtocol::Rfc2217 ? "rfc2217://" : "socket://";
  const std::string host = ipv6 ? "[" + parsed->Host + "]" : parsed->Host;
  const std::string rebuilt = scheme + host + ":" + std::to_string(parsed->Port);
  std::string lowered = name;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    lowered[i] = static_cast<char>(lowered[i] >= 'A' && lowered[i] <= 'Z' ? lowered[i] - 'A' + 'a' : lowered[i]);
  if (rebuilt != lowered) std::abort();
  return 0;
}
