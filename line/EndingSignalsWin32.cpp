#include <windows.h>

#include <csignal>

#include "line/EndingSignals.h"

namespace orvik {

namespace {

// Set once, before the handler is installed.
EndingSignalTaker endingSignalTaker = nullptr;

// The system calls it on a thread of its own. Closing the console, logging
// off and shutting down are left to the system, which ends the program
// after a few seconds whatever it answers.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return endingSignalTaker(SIGINT) ? TRUE : FALSE;
}

}  // namespace

// The system closes a program's handles when it ends, and with them its
// ports, however it ends: only a taker has anything to do.
void ReleasePortsOnEndingSignals(EndingSignalTaker taker) {
  if (!taker) return;
  endingSignalTaker = taker;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndAsTheSignalWould(int) { ExitProcess(STATUS_CONTROL_C_EXIT); }

}  // namespace orvik
