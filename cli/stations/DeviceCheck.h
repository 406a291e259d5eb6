#pragma once
// Whether a serial device is there, without opening it: opening a port
// raises its modem lines and takes its lock, which a check must not do.
// What only an open shows (a terminal that a run refuses, such as the
// console, or a port another program holds) is left to the run.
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
