#pragma once
// How a port name that the user types becomes the name the system opens.

#include <optional>
#include <string>

namespace orvik {

// The name to open for a port name (CP1251), or nothing when it names no
// port this system can reach; a name holding a zero byte never does.
//
// POSIX: "COMn" (any letter case, n from 1) is /dev/ttyS(n-1), as other
// Windows-on-Linux layers map it; a bare name without "/" is looked up under
// /dev/; a name holding "/" is a path, used as it stands (from the current
// folder when it does not begin with "/", as "../../dev/pts/3"). A name
// holding "?" names nothing: that is what a character CP1251 lacks became
// on its way into the name, so the name typed was another, and "?" is no
// part of any name on Windows either. The path is UTF-8, as Linux file
// names are.
//
// Windows: every spelling of COMn that ComPortNumberOfName counts ("COM43",
// "com43:", "\\?\COM43") is opened through the device namespace as
// \\.\COMn, which every COM port answers to, COM10 and above included; any
// other name is passed on unchanged.
std::optional<std::string> DevicePathForPortName(const std::string& name);

// What tells ports apart, for the paths that DevicePathForPortName makes:
// two paths with the same identity are one port. On POSIX that is the
// device a path leads to, so that a link and its device, or a relative and
// an absolute path, are one; a path that leads to no device is its own
// identity. On Windows every spelling of a COM port ("COM5", "COM5:",
// "\\.\COM5", "\\?\COM5") is one identity, and any other path its own.
std::string PortIdentity(const std::string& path);

// The n of a "COMn" name ("COM" in any letter case, then decimal digits
// only, nine at most), or 0 when the name is not of that form.
unsigned long ComPortNumber(const std::string& name);

// How port names look on this system, for a usage text.
extern const char kPortNameExamples[];

}  // namespace orvik
