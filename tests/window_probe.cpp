// The window, built as its entry builds it, driven as a user would drive
// it, for tests that end it by signals: it types the port given into the
// port box and presses "Ok", then, when asked, "Read Time from Station", or
// "Set COM..." on a stored name that ends in an error box left open. It
// says on standard output what it did, and when its window closes.
//
//   window_probe PORT wait|read|box

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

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

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) return 2;
  const QString port = QString::fromLocal8Bit(argv[1]);
  const bool read = std::strcmp(argv[2], "read") == 0;
  const bool box = std::strcmp(argv[2], "box") == 0;

  if (!orvik::OpenStandardDescriptors()) return 1;
  QApplication Application(argc, argv);
  orvik::QtForm Form1;
  orvik::SignalClose closer(Form1);
  CloseWatch watch;
  Form1.installEventFilter(&watch);
  Form1.show();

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
