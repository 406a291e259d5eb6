#pragma once
// Windows only: the port settings and the system's device-control block
// (DCB), which holds them among much else.

#include <windows.h>

#include "line/SerialLine.h"

namespace orvik {

// The settings a DCB holds. 1.5 stop bits reads as two: a UART takes the
// one for the other with 5 data bits, the only size Windows allows 1.5 with.
PortSettings SettingsOf(const DCB& dcb);

// Puts the settings into the DCB and leaves the rest of it as it was.
void PutSettings(const PortSettings& settings, DCB& dcb);

}  // namespace orvik
