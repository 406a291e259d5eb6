#pragma once
// The serial line as the station link uses it: open a port by name, read,
// convert and apply its settings, set its time-outs, discard what it has
// received, read, write and close. The calls keep the meaning of the classic
// Windows communications calls that the station link was designed on, so the
// station code reads the same on any system. SerialLine.cpp keeps the
// handles; behind it each kind of line has a file of its own (PortLine.h).
//
// Calls return true on success. On failure, LastPortError() tells what went
// wrong and keeps the system's own error number beside it; nothing here
// prints, exits or speaks to the user.
//
// A port is used by one thread at a time, the one that opened it; several
// threads may each open, use and close ports of their own at once.
// LastPortError() is each thread's own.

#include <chrono>
#include <cstdint>
#include <string>

namespace orvik {

// A port handle. NoPortHandle (0) means no port was ever opened;
// InvalidPortHandle (all bits set) is what a failed open returns. Closing
// either does nothing and reports failure.
using PortHandle = std::uintptr_t;
inline constexpr PortHandle NoPortHandle = 0;
inline constexpr PortHandle InvalidPortHandle = ~PortHandle{0};

enum class ParityKind { None, Odd, Even, Mark, Space };
enum class StopBitCount { One, Two };

// The line settings of a port.
struct PortSettings {
  std::uint32_t BaudRate = 0;  // on POSIX 0 when the port runs at a speed not listed here
  std::uint8_t ByteSize = 8;   // data bits, 5 to 8
  ParityKind Parity = ParityKind::None;
  StopBitCount StopBits = StopBitCount::One;
  bool XonXoff = false;  // software flow control
  bool RtsCts = false;   // hardware flow control
  bool operator==(const PortSettings&) const = default;
};

// Time-outs of a port. A read of N bytes returns when N
// bytes have arrived, when more than ReadInterval passes between two received
// bytes (counted only once a byte has arrived), or when
// ReadTotalMultiplier x N + ReadTotalConstant have passed in all; a zero
// turns that bound off, and with all three zero a read waits for all N
// bytes. A write of N bytes must be done within
// WriteTotalMultiplier x N + WriteTotalConstant, or without limit when both
// are zero. A freshly opened port has all five at zero.
struct PortTimeouts {
  std::chrono::milliseconds ReadInterval{0};
  std::chrono::milliseconds ReadTotalMultiplier{0};  // for each byte asked for
  std::chrono::milliseconds ReadTotalConstant{0};
  std::chrono::milliseconds WriteTotalMultiplier{0};  // for each byte written
  std::chrono::milliseconds WriteTotalConstant{0};
  bool operator==(const PortTimeouts&) const = default;
};

enum class PortFailure {
  None,
  BadName,       // the name names no device this system can reach
  NotFound,      // no such device
  AccessDenied,  // the device exists, but this user may not open it
  Busy,          // another program holds the port
  NotATerminal,  // the name leads to something that is not a serial line
  BadHandle,     // the handle is 0, invalid, or already closed
  BadSettings,   // a mode text refused, or settings the device did not take
  TimedOut,      // a write did not finish within its time-out
  HungUp,        // the other side of the line has gone
  DeviceFailed,  // the device reported an error
  Other,         // the system refused for a reason none of these names;
                 // SystemError holds its code, which the system's own text explains
  // Network ports only (rfc2217:// and socket://):
  UnknownHost,   // the host name could not be looked up within the open's limit;
                 // SystemError holds the resolver's code (0 when it ran out of time)
  Refused,       // the host refused the connection: no server listens on that port
  NoAnswer,      // the host did not answer in time (kNetworkOpenLimit), or cannot be reached; or an
                 // RFC 2217 server did not answer a command within 2 s
  ServerClosed,  // the server closed or reset the connection while the port was
                 // being opened, as one that serves one client at a time does
                 // while another has the port; SystemError holds the reset's error
  Overflowed,    // the server sent more than the line holds unread (data that no
                 // read asked for, a Telnet subnegotiation without end, or
                 // negotiation whose replies it would not take), and the line
                 // closed the connection; every later call fails the same way
};

struct PortError {
  PortFailure Failure = PortFailure::None;
  int SystemError = 0;  // errno (Windows: GetLastError()) of the failing call, 0 where none applies
};

// Opens the named port for reading and writing, for this program alone.
// Names: "COMn" (any letter case, n from 1) is the n-th serial port; a name
// beginning with "/" is a device path; a bare name is looked up among the
// system's devices. Only a serial line (a terminal device) opens.
// "rfc2217://HOST:PORT" and "socket://HOST:PORT" are serial ports on a
// server across the network (line/network/NetworkLine.h); opening one takes at
// most 5 s.
PortHandle OpenPort(const std::string& name);

// Releases the port and everything held with it.
bool ClosePort(PortHandle port);

bool GetPortSettings(PortHandle port, PortSettings& settings);

// Converts a mode text such as "COM1: baud=9600 parity=N data=8 stop=1" into
// settings: the port's name, a colon, then any of baud=, parity=, data= and
// stop=, each at most once, in any order. Flow control is switched off;
// fields the text does not name keep their value. On refusal the settings
// are left unchanged. On Windows the system's BuildCommDCBA reads the text,
// with its own rules (any speed, the older "9600,n,8,1", xon= and the
// like); 1.5 stop bits is refused on both systems.
bool BuildPortSettings(const std::string& modeText, PortSettings& settings);

// Applies the settings in raw mode: no echo, no line editing, no CR/LF
// translation, receiver on, modem status lines ignored. Fails when the
// device does not take them as given.
bool SetPortSettings(PortHandle port, const PortSettings& settings);

bool GetPortTimeouts(PortHandle port, PortTimeouts& timeouts);
bool SetPortTimeouts(PortHandle port, const PortTimeouts& timeouts);

// Throws away bytes received and not yet read.
bool DiscardInput(PortHandle port);

// Reads up to count bytes under the port's time-outs. A read that times out
// with few or no bytes succeeds; it fails only when the device does,
// including a line whose other side has gone.
bool ReadPort(PortHandle port, void* buffer, std::uint32_t count, std::uint32_t& received);

// Writes all count bytes within the write time-out, or fails.
bool WritePort(PortHandle port, const void* data, std::uint32_t count, std::uint32_t& written);

// Lets `pause` pass, as a sleep would, but ends it early when the line
// hangs up or fails meanwhile, so that the read that follows reports the
// failure at once rather than when the pause is over. A terminal device,
// and a network line on POSIX, watch for that; a COM port, and a network
// line on Windows, sleep the pause through. Bytes that arrive do not end
// it: they wait for that read. A stop requested of the run (StopRequest.h)
// ends it too, the line as it was, so that the read follows at once. A
// pause of 0 or less returns at once. True when the whole pause passed or
// the stop ended it; false when the line ended it
// (LastPortError() says how), or, after sleeping the whole pause, for a
// handle that names no port.
bool WaitOutPause(PortHandle port, std::chrono::milliseconds pause);

// How long a message took from this computer to the port's server and back,
// as the line measured it while opening: raw TCP times its connect, RFC 2217
// the server's answer to the settings asked for. Zero for a local port and
// for a handle that names no port. Half of it is how late a byte reaches
// the serial port after it is written here.
std::chrono::nanoseconds MeasuredRoundTrip(PortHandle port);

PortError LastPortError();

// A failure's kind by its name ("not_found"), for logs, test output and
// JSON that must say which kind it was; a person's message is made from
// the kind elsewhere. PortFailureName.cpp holds the one list of names.
// Null for a number that names no kind, as one cast from an int may give.
const char* PortFailureName(PortFailure failure);

}  // namespace orvik
