#pragma once
// Port setup: open the port that ComName names at 9600 baud 8N1 with the
// station's time-outs, and close it when the window closes.

#include "station/Display.h"

namespace orvik {

// Opens and configures the port named by ComName, leaving the handle in
// ComHandle and the outcome in status panels 0 and 1, or in one error report.
// A port held from an earlier call is released first.
void OpenComPort(Display& display);

// Closes ComHandle, whatever it holds; closing 0 or the invalid handle does
// nothing.
void CloseComPort();

}  // namespace orvik
