#pragma once
// A serial port on a server across the network, behind the serial-line
// interface (PortLine.h): rfc2217:// and socket:// names (NetworkName.h).
// The connection is the port: it is made when the port opens and closed
// when the port closes.
//
// Opening looks the host up, connects, and, for RFC 2217, agrees on the
// options and asks for the remote port's settings, all within
// kNetworkOpenLimit. A
// server that closes the connection at once, as one that serves one client
// at a time does while another has the port, is ServerClosed. For a raw
// TCP server, whose refusal is the only word it says, the open waits a
// little after connecting to hear it.
//
// Whatever the server sends, the line holds little of it: what no read
// has asked for yet up to 16 KiB, a subnegotiation up to 4 KiB, replies
// waiting to go out up to 4 KiB. A server that sends past a limit is cut
// off, and that call and every later one fail with Overflowed.
//
// The time-outs keep their meaning: a read counts the data bytes that
// arrive on the connection, and the interval runs from the arrival of the
// last of them. A connection that the other end closes or resets is a
// failed read or write (HungUp), never a silent line.
//
// RFC 2217: the settings are the remote port's, as the server confirms
// them; setting them waits for the server's confirmation of each and fails
// when what it confirms is not what was asked. Discarding input asks the
// server to purge its receive buffer, waits for its word, and drops what
// came before it. The server has 2 s to answer either. Raw TCP: the
// settings are the server's business; the line takes any, keeps them to
// report back, and sends none; discarding drops what has arrived when it
// is asked, and nothing that comes after.

#include <chrono>
#include <memory>
#include <string>

#include "line/PortLine.h"

namespace orvik {

// How long opening may take in all: looking the host up, connecting and,
// for RFC 2217, agreeing on the options and hearing the port's settings.
inline constexpr std::chrono::seconds kNetworkOpenLimit{5};

// Null, with the reason recorded, when the port does not open: BadName for
// a malformed name, UnknownHost, Refused, NoAnswer, ServerClosed,
// Overflowed, or NotATerminal for a Telnet server that refuses the COM port
// option.
std::unique_ptr<PortLine> OpenNetworkPort(const std::string& name);

}  // namespace orvik
