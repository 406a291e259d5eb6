// setorvik: sets and reads the clock of a weather station on a serial port.

#include <QApplication>

#include "app/orvikclock.h"

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  orvik::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
