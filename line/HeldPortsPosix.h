#pragma once
// The terminal ports this program holds, and how each is given back: its
// exclusive mode cleared, its settings put back as they were when it was
// opened, its UUCP lock files removed. The ordinary close gives a port back;
// so does an ending signal (EndingSignals.h), whose handler may make only
// async-signal-safe calls: everything it needs is recorded here beforehand,
// while the port is opened, and changed only while those signals are held
// off (EndingSignalsHeldOff, EndingSignalsPosix.h), so that a handler
// never finds a record half written.

#include <termios.h>

#include <string>
#include <vector>

namespace orvik {

struct PortRelease {
  int fd = -1;
  bool clearExclusive = false;   // this program put the port in exclusive mode
  bool restoreSettings = false;  // `settings` holds what the port had when opened
  termios settings{};
  std::vector<std::string> lockFiles;  // the UUCP lock files this program made
};

// Gives the port back. The descriptor stays open: the close is the
// caller's, or the system's when the program ends. Async-signal-safe.
void GiveBack(const PortRelease& port);

// From Hold() to LetGo(), an ending signal gives the port back. Call both
// with the ending signals held off. The record must stay where it is.
void Hold(const PortRelease& port);
void LetGo(const PortRelease& port);

// Gives back every held port. Async-signal-safe; for the signal handlers.
void GiveBackHeldPorts();

}  // namespace orvik
