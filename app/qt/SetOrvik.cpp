// setorvik: sets and reads the clock of a weather station on a serial port.

#include <QApplication>

#include "app/qt/QtForm.h"
#include "app/qt/SignalClose.h"
#include "platform/StandardDescriptors.h"

int main(int argc, char* argv[]) {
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
