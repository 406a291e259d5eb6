// setorvik: sets and reads the clock of a weather station on a serial port.

#include <QApplication>

#include "app/qt/QtForm.h"

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  orvik::QtForm Form1;
  Form1.show();
  return QApplication::exec();
}
