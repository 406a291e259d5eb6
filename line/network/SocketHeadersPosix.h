#pragma once
// The C library's declarations of the resolver and socket addresses, for
// the network code that every system shares; SocketHeadersWin32.h holds
// Winsock's, which declare the same names. The build names the one to use
// in ORVIK_SOCKET_HEADERS.

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
