// setorvik: sets and reads the clock of a weather station on a serial port.

#include <windows.h>

#include "app/win32/MessageLoop.h"
#include "app/win32/Win32Form.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  orvik::Win32Form Form1;
  ShowWindow(Form1.Handle, show);
  UpdateWindow(Form1.Handle);
  return orvik::RunMessageLoop(Form1);
}
