#include "line/EndingSignalsPosix.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "line/EndingSignals.h"
#include "line/HeldPortsPosix.h"

namespace orvik {

namespace {

// Set once, before the handlers are installed.
EndingSignalTaker endingSignalTaker = nullptr;
pid_t portThread = 0;

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The handler runs on the port thread, while other threads may be changing
// the records of their own ports with the signals held off in themselves
// only. So each thread inside a held-off stretch is counted, and the
// handler, once it has said the program is ending, waits until none is
// left before it reads a record. A thread that begins a stretch after that
// stops there for good: the program is about to end. Both sides write
// their own flag first and read the other's after (sequentially consistent),
// so that one of them always sees the other.
std::atomic<int> threadsChangingRecords{0};
std::atomic<bool> programEnding{false};
thread_local int heldOffDepth = 0;

void WaitUntilRecordsWhole() {
  programEnding = true;
  const timespec aMoment{0, 100'000};
  while (threadsChangingRecords > 0) nanosleep(&aMoment, nullptr);
}

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  if (ThisThread() != portThread) {
    // The held-off mask that keeps the port records whole is that thread's.
    syscall(SYS_tgkill, getpid(), portThread, signal);
  } else {
    const bool taken = signal != SIGPIPE && endingSignalTaker && endingSignalTaker(signal);
    if (!taken) GiveBackPortsAndEndBy(signal);
  }
  errno = savedErrno;
}

}  // namespace

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

EndingSignalsHeldOff::EndingSignalsHeldOff() {
  const sigset_t ending = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &ending, &previous_);
  if (heldOffDepth++ > 0) return;
  ++threadsChangingRecords;
  if (programEnding) {
    --threadsChangingRecords;
    for (;;) pause();
  }
}

EndingSignalsHeldOff::~EndingSignalsHeldOff() {
  if (--heldOffDepth == 0) --threadsChangingRecords;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void ReleasePortsOnEndingSignals(EndingSignalTaker taker) {
  endingSignalTaker = taker;
  portThread = ThisThread();
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  action.sa_mask = EndingSignals();  // one release at a time
  action.sa_flags = SA_RESTART;
  for (const int signal : kEndingSignals) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
}

void EndAsTheSignalWould(int signal) { GiveBackPortsAndEndBy(signal); }

void GiveBackPortsAndEndBy(int signal) {
  WaitUntilRecordsWhole();
  GiveBackHeldPorts();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  raise(signal);
  // Inside a handler the signal waits until it is let through here.
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  _exit(128 + signal);  // not reached: the default action of every ending signal ends the program
}

}  // namespace orvik
