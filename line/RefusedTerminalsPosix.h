#pragma once
// Terminals that open like a serial port but are never a station's line:
// the program's own controlling terminal (under any name, /dev/tty among
// them), where the frame would land on the user's screen and the settings
// would leave it raw at 9600; and the master side of a pseudo-terminal
// (/dev/ptmx makes a new one at each open), which is a program's end of a
// line, not a device's.

namespace orvik {

bool IsRefusedTerminal(int fd);

}  // namespace orvik
