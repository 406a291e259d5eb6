#pragma once
// The ending signals (line/EndingSignals.h), SIGPIPE aside, close the
// window as the user would close it: FormClose gives the port back, the
// event loop ends, and then the program ends by the signal, so that whoever
// sent it sees it obeyed. Only the event loop can close the window, and
// while one of TForm1's handlers runs it cannot: an exchange holds it for
// seconds. A signal that comes then gives the ports back at once and ends
// the program without waiting.

#include <QObject>

class QWidget;

namespace orvik {

class SignalClose : public QObject {
 public:
  // Installs the handlers of the ending signals; one for the program.
  explicit SignalClose(QWidget& window);

  // Ends the program by the signal that closed the window, if one did.
  void EndIfClosedBySignal();

 private:
  void Close();

  QWidget& window_;
  int signal_ = 0;
};

// One lives while a handler of the window runs and holds the event loop.
class HandlerRun {
 public:
  HandlerRun();
  ~HandlerRun();
  HandlerRun(const HandlerRun&) = delete;
  HandlerRun& operator=(const HandlerRun&) = delete;
};

// One lives while a modal box runs its own event loop inside a handler:
// that loop can close the window.
class ModalLoopRun {
 public:
  ModalLoopRun();
  ~ModalLoopRun();
  ModalLoopRun(const ModalLoopRun&) = delete;
  ModalLoopRun& operator=(const ModalLoopRun&) = delete;

 private:
  int handlers_;
};

}  // namespace orvik
