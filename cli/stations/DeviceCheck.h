#pragma once
// Whether a serial device is there, without opening it: opening a port
// raises its modem lines and takes its lock, which a check must not do.
// The terminals that a run refuses by their device alone (the console,
// /dev/tty, /dev/ptmx) are refused here too; what only an open shows (the
// terminal the run itself is started on, a port another program holds) is
// left to the run.
// Two systems implement this header: DeviceCheckPosix.cpp looks at the
// file, DeviceCheckWin32.cpp asks for the DOS device of a COM port.

#include <string>

#include "line/SerialLine.h"

namespace orvik {

// The path is the one DevicePathForPortName gives. None when a device of
// that path is there (and, where the system tells,
// this user may open it); otherwise NotFound, NotATerminal, AccessDenied,
// or Other with the system's error code.
PortError LookForDevice(const std::string& path);

}  // namespace orvik
