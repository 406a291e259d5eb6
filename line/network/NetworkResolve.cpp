// Looking a host up, written once: the resolver's interface is the same on
// every system, only its declarations come from different headers, which
// the build names (SocketHeadersPosix.h, SocketHeadersWin32.h).

#include ORVIK_SOCKET_HEADERS

#include "line/network/NetworkSocket.h"

namespace orvik {

int ResolveHost(const std::string& host, std::uint16_t port, bool numeric, std::vector<SocketAddress>& addresses) {
  if (const int notStarted = StartSockets(); notStarted != 0) return notStarted;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) return status;
  addresses.clear();
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
    addresses.push_back({std::vector<unsigned char>(bytes, bytes + a->ai_addrlen)});
  }
  freeaddrinfo(found);
  return 0;
}

}  // namespace orvik
