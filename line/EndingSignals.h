#pragma once
// What ends a program while it holds a port: the ending signals
// (kEndingSignals, EndingSignalsPosix.h). Each gives back every port the
// program holds (HeldPortsPosix.h), at once, whatever the program was
// doing, and then ends the program as the signal would have, so that
// whoever started it (a shell, systemd) sees it ended by that signal. A
// signal that the program was started with ignored stays ignored (nohup).
//
// Windows releases a program's ports when it ends, by whatever means (Ctrl-C
// and closing the console included), so there ReleasePortsOnEndingSignals
// does nothing and the rest is not built.

namespace orvik {

// Asked first, inside the signal handler, about every ending signal but
// SIGPIPE: true when it takes care of the signal itself (a window that
// closes as the user would close it, then ends by the signal).
// Async-signal-safe.
using EndingSignalTaker = bool (*)(int signal);

// Installs the handlers. They act on the thread that installs them, the one
// that opens and closes the ports; a signal that another thread receives is
// handed on to it.
void ReleasePortsOnEndingSignals(EndingSignalTaker taker = nullptr);

}  // namespace orvik
