#pragma once
// Port setup: open the port that ComName names at 9600 baud 8N1 with the
// station's time-outs, and close it when the window closes.

#include "station/Display.h"
#include "station/SharedState.h"

namespace orvik {

// Opens and configures the port the link names, leaving the handle in the
// link and the outcome in status panels 0 and 1, or in one error report.
// A port held from an earlier call is released first.
void OpenComPort(StationLink& link, Display& display);

// Closes the link's handle, whatever it holds; closing 0 or the invalid
// handle does nothing.
void CloseComPort(StationLink& link);

// The same on this thread's link (ComName, ComHandle: SharedState.h).
void OpenComPort(Display& display);
void CloseComPort();

}  // namespace orvik
