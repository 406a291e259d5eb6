#include "app/qt/SignalClose.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>

#include "line/EndingSignals.h"
#include "line/EndingSignalsPosix.h"

namespace orvik {

namespace {

// What the signal handler reads: a count it can trust without a lock, and
// the end of the socket pair that wakes the event loop.
std::atomic<int> handlersRunning{0};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");
int wakeFds[2] = {-1, -1};

// The signal handler's question (async-signal-safe): can the event loop
// close the window? Then the signal's number goes to it.
bool CloseWindowOnSignal(int signal) {
  if (handlersRunning.load() != 0) return false;
  const auto byte = static_cast<unsigned char>(signal);
  return write(wakeFds[1], &byte, 1) == 1;
}

}  // namespace

SignalClose::SignalClose(QWidget& window) : QObject(&window), window_(window) {
  // Without the pair, every ending signal gives the ports back at once.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0) {
    ReleasePortsOnEndingSignals();
    return;
  }
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &SignalClose::Close);
  ReleasePortsOnEndingSignals(CloseWindowOnSignal);
}

void SignalClose::Close() {
  unsigned char byte = 0;
  if (read(wakeFds[0], &byte, 1) != 1 || signal_ != 0) return;
  signal_ = byte;
  window_.close();
  // Every event loop ends, a modal box's too.
  QCoreApplication::exit(0);
}

void SignalClose::EndIfClosedBySignal() {
  if (signal_ != 0) GiveBackPortsAndEndBy(signal_);
}

HandlerRun::HandlerRun() { ++handlersRunning; }

HandlerRun::~HandlerRun() { --handlersRunning; }

ModalLoopRun::ModalLoopRun() : handlers_(handlersRunning.exchange(0)) {}

ModalLoopRun::~ModalLoopRun() { handlersRunning = handlers_; }

}  // namespace orvik
