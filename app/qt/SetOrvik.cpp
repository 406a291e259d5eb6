// setorvik: sets and reads the clock of a weather station on a serial port.

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/qt/QtForm.h"
#include "app/qt/SignalClose.h"
#include "system/StandardDescriptors.h"

namespace {

const char* const kUsage =
    "usage: setorvik [Qt options]\n"
    "Opens the window that sets and reads the clock of a weather station on a\n"
    "serial port: name the port, press Ok, then \"Set current Time\" or\n"
    "\"Read Time from Station\". setorvik-cli does the same on the command line.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Qt's own options (such as -platform offscreen) go to Qt.\n";

bool IsArgument(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so that they need no display.
  for (int i = 1; i < argc; ++i) {
    if (IsArgument(argv[i], "--help") || IsArgument(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (IsArgument(argv[i], "--version")) {
      std::puts("setorvik " SETORVIK_VERSION);
      return 0;
    }
  }

  // Before Qt opens its own files, and before any port.
  if (!orvik::OpenStandardDescriptors()) return 1;
  QApplication Application(argc, argv);
  orvik::QtForm Form1;
  orvik::SignalClose closer(Form1);
  Form1.show();
  const int status = QApplication::exec();
  closer.EndIfClosedBySignal();
  return status;
}
