// The window, built as its entry builds it, driven as a user would drive
// it: it types the port given into the port box and presses "Ok", then,
// when asked, "Read Time from Station", or "Set COM..." on a stored name
// that ends in an error box left open. It says on standard output what it
// did, and when its window closes. The tests that end it by signals use the
// first three; the tests on real serial drivers drive it from standard
// input (commands), a line a command:
//   read   presses "Read Time from Station"
//   open   presses "Ok" again, on the port box as it stands
// and after each it says what a user would see: each error box that opened
// ("box CAPTION: TEXT", closed as a user closes it), the port and speed
// panels ("panels PORT SPEED"), the reply area's lines ("reply LINE"), and
// "done".
//
//   window_probe PORT wait|read|box|commands

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

#include "app/qt/QtForm.h"
#include "app/qt/SignalClose.h"
#include "station/SharedState.h"
#include "system/StandardDescriptors.h"

namespace {

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

class CloseWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) Say("closing");
    return false;
  }
};

// Closes, as a user would, each error box the window opens while it
// lives, and says what the box said.
class BoxCloser : public QObject {
 public:
  BoxCloser() {
    connect(&timer_, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Say(("box " + box->windowTitle() + ": " + box->text()).toUtf8().constData());
        box->accept();
      }
    });
    timer_.start(50);
  }

 private:
  QTimer timer_;
};

// What the window shows after a command.
void SayShown(orvik::QtForm& form) {
  Say(("panels " + form.StatusPanels[0]->text() + " " + form.StatusPanels[1]->text()).toUtf8().constData());
  for (const QString& line : form.Memo1->toPlainText().split('\n', Qt::SkipEmptyParts))
    Say(("reply " + line).toUtf8().constData());
  Say("done");
}

// Runs the commands that arrive on standard input, one a line.
class Commands : public QObject {
 public:
  explicit Commands(orvik::QtForm& form) : form_(form), input_(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&input_, &QSocketNotifier::activated, [this] { Take(); });
  }

 private:
  void Take() {
    char bytes[256];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got <= 0) {
      input_.setEnabled(false);
      return;
    }
    pending_.append(bytes, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string command = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (command == "read") form_.Button3->click();
      if (command == "open") form_.Button1->click();
      SayShown(form_);
    }
  }

  orvik::QtForm& form_;
  QSocketNotifier input_;
  std::string pending_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) return 2;
  const QString port = QString::fromLocal8Bit(argv[1]);
  const bool read = std::strcmp(argv[2], "read") == 0;
  const bool box = std::strcmp(argv[2], "box") == 0;
  const bool commands = std::strcmp(argv[2], "commands") == 0;

  if (!orvik::OpenStandardDescriptors()) return 1;
  QApplication Application(argc, argv);
  orvik::QtForm Form1;
  orvik::SignalClose closer(Form1);
  CloseWatch watch;
  Form1.installEventFilter(&watch);
  Form1.show();
  std::optional<BoxCloser> closes;
  std::optional<Commands> driven;
  if (commands) {
    closes.emplace();
    driven.emplace(Form1);
  }

  QTimer::singleShot(0, &Form1, [&] {
    Form1.ComboBox1->setEditText(port);
    Form1.Button1->click();
    Say(Form1.StatusPanels[1]->text() == "9600" ? "opened" : "not opened");
    if (read) {
      Say("reading");
      Form1.Button3->click();
    }
    if (box) {
      orvik::ComName = "COM?";  // "Set COM..." finds no number in "?"
      QTimer::singleShot(200, [] {
        if (QApplication::activeModalWidget()) Say("box open");
      });
      Form1.SetCOM1->trigger();
    }
  });
  const int status = QApplication::exec();
  closer.EndIfClosedBySignal();
  return status;
}
