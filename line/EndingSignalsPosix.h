#pragma once
// The ending signals on POSIX (EndingSignals.h): the one list of them, the
// mask that holds them off while the record of a held port changes
// (HeldPortsPosix.h), and the way out that gives the ports back and ends
// the program by a signal.

#include <signal.h>

namespace orvik {

// SIGTERM (what systemctl stop sends), SIGINT (Ctrl-C), SIGHUP (the
// program's terminal gone) and SIGPIPE (the reader of its output gone).
inline constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

// The ending signals as a signal set.
sigset_t EndingSignals();

// Holds the ending signals off in this thread for its lifetime; a signal
// that comes meanwhile waits, then acts. A signal that another thread's
// handler is acting on waits for every thread's stretch to end before it
// reads a record; a stretch begun after that never ends. Nothing that can wait without
// limit runs while they are held off, or the program would be deaf to them.
class EndingSignalsHeldOff {
 public:
  EndingSignalsHeldOff();
  ~EndingSignalsHeldOff();
  EndingSignalsHeldOff(const EndingSignalsHeldOff&) = delete;
  EndingSignalsHeldOff& operator=(const EndingSignalsHeldOff&) = delete;

 private:
  sigset_t previous_;
};

// Gives back every held port and ends the program by the signal.
// Async-signal-safe.
[[noreturn]] void GiveBackPortsAndEndBy(int signal);

}  // namespace orvik
