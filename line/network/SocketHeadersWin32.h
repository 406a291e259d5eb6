#pragma once
// Winsock's declarations of the resolver and socket addresses, for the
// network code that every system shares; they declare the names that the C
// library's do (SocketHeadersPosix.h). The build names the one to use in
// ORVIK_SOCKET_HEADERS.

#include <winsock2.h>
#include <ws2tcpip.h>
