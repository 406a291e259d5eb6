#pragma once
// TCP on 127.0.0.1 for the servers and clients that tests play themselves.

#include <cstdint>

namespace orvik::testing {

// A socket listening on a free port of 127.0.0.1, which `port` receives;
// `flags` are added to the socket's type (SOCK_NONBLOCK, say). Throws when
// the loopback takes no listener.
int ListenOnLoopback(std::uint16_t& port, int backlog = 1, int flags = 0);

// A connection to the port of 127.0.0.1, or -1 when none is made.
int ConnectToLoopback(std::uint16_t port);

}  // namespace orvik::testing
