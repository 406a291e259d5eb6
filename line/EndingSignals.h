#pragma once
// What ends a program while it holds a port: the ending signals
// (kEndingSignals, EndingSignalsPosix.h). Each gives back every port the
// program holds (HeldPortsPosix.h), at once, whatever the program was
// doing, and then ends the program as the signal would have, so that
// whoever started it (a shell, systemd) sees it ended by that signal. A
// signal that the program was started with ignored stays ignored (nohup).
//
// Windows releases a program's ports when it ends, by whatever means (Ctrl-C
// and closing the console included). There the ending signals are Ctrl+C
// and Ctrl+Break, taken as SIGINT, and only a taker sees them: without one,
// or when it does not take them, they end the program as they always do.
// The rest of the POSIX side is not built.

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

// Ends the program as the signal a taker took would have ended it, once
// the program has done what the signal asked it to finish: on POSIX by the
// signal itself, with its default action, so that whoever started the
// program sees it ended by that signal; on Windows with the status of a
// program that Ctrl+C ended (STATUS_CONTROL_C_EXIT).
[[noreturn]] void EndAsTheSignalWould(int signal);

}  // namespace orvik
