#pragma once
// Why a port did not open, in the command line's words: one row for each
// reason, with a Windows form where Windows users need other words than
// Linux users (COM port names and the Device Manager there; /dev/ paths
// and the group dialout here). Two systems implement InThisSystemsWords:
// PortAdvicePosix.cpp and PortAdviceWin32.cpp.

#include <string>

#include "line/SerialLine.h"
#include "line/network/NetworkLine.h"

namespace orvik {

struct PortAdvice {
  const char* onLinux;
  const char* onWindows;  // nullptr: the same words as on Linux
};

inline constexpr PortAdvice kNameNotUtf8{"the name is not valid UTF-8", nullptr};
inline constexpr PortAdvice kNameOutsideCp1251{
    "the name holds a character that code page 1251 lacks, so no port opens by it", nullptr};
inline constexpr PortAdvice kPortBusy{"another program holds the port", nullptr};
inline constexpr PortAdvice kNoPermission{"no permission to open it (is the user in the group dialout?)",
                                          "no permission to open it"};
inline constexpr PortAdvice kNotASerialPort{"it is not a serial port", nullptr};
inline constexpr PortAdvice kNoSuchName{
    "no port has such a name (COMn, a name under /dev/, a path never holding \"?\", or "
    "rfc2217://HOST:PORT or socket://HOST:PORT)",
    "no port has such a name (COM1, COM12, ... as the Device Manager lists them under \"Ports (COM & LPT)\", or "
    "rfc2217://HOST:PORT or socket://HOST:PORT)"};
inline constexpr PortAdvice kUnknownHost{"the host name could not be looked up", nullptr};
inline constexpr PortAdvice kHostRefused{"the host refused the connection (no server on that port)", nullptr};
inline const std::string kNoAnswerWords =
    "no answer from the server (none within " + std::to_string(kNetworkOpenLimit.count()) + " s, or no route to it)";
inline const PortAdvice kNoAnswer{kNoAnswerWords.c_str(), nullptr};
inline constexpr PortAdvice kServerClosed{"the server closed the connection (another client may have the port)",
                                          nullptr};
inline constexpr PortAdvice kServerOverflowed{
    "the server sent more than the line holds unread, so the connection was closed", nullptr};
// Followed by the settings asked for, then by what the line runs at.
inline constexpr PortAdvice kSettingsNotTaken{"the line did not take", nullptr};
inline constexpr PortAdvice kLineRunsAt{"it runs at", nullptr};
inline constexpr PortAdvice kDeviceFailed{"the device failed", nullptr};
inline constexpr PortAdvice kNoSuchDevice{
    "no such device", "no such port (the Device Manager lists the computer's COM ports under \"Ports (COM & LPT)\")"};

// The row's words for the system this program runs on.
const char* InThisSystemsWords(const PortAdvice& advice);

// Why the port named `typed` (UTF-8, as the user gave it) could not be
// used: its name, when no port can have it, or else the row of the
// failure's kind; a kind with no row of its own is said in the system's
// words for its error, or as a failed device when the system gave none.
std::string PortFailureWords(const std::string& typed, const PortError& error);

}  // namespace orvik
