// Start-up probe: builds either setorvik's window, exactly as its entry
// does, or a bare Qt window of a few lines, and writes the monotonic clock
// (in nanoseconds) the moment the window is first painted; then it ends.
// The benchmark takes the time from the spawn to that moment.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/qt/QtForm.h"

namespace {

class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, &QApplication::quit);
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  const bool bare = argc > 1 && std::strcmp(argv[1], "bare") == 0;
  QApplication application(argc, argv);
  FirstPaint probe;
  std::unique_ptr<QMainWindow> window;
  if (bare) {
    window = std::make_unique<QMainWindow>();
    window->setWindowTitle("bare");
    window->setCentralWidget(new QLabel("bare"));
    window->resize(561, 288);
  } else {
    window = std::make_unique<orvik::QtForm>();
  }
  window->installEventFilter(&probe);
  window->show();
  return QApplication::exec();
}
