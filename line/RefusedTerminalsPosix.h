#pragma once
// Terminals that open like a serial port but are never a station's line:
// - the program's own terminal, where the frame would land on the user's
//   screen and the settings would leave it raw at 9600: its controlling
//   terminal under any name (/dev/tty among them), and a terminal that is
//   one of its standard descriptors, as under setsid, which has none;
// - the master side of a pseudo-terminal (/dev/ptmx makes a new one at
//   each open), which is a program's end of a line, not a device's;
// - the machine's own screens: the console and the virtual terminals
//   (/dev/console, /dev/tty0 to /dev/tty63).

#include <sys/types.h>

namespace orvik {

bool IsRefusedTerminal(int fd);

// What the device's number alone tells of the above, without opening it:
// /dev/tty, /dev/console, /dev/ptmx and the virtual terminals.
bool IsRefusedTerminalDevice(dev_t device);

}  // namespace orvik
