#pragma once
// How a port name that the user types becomes a device path on Linux.

#include <optional>
#include <string>

namespace orvik {

// "COMn" (any letter case, n from 1) is /dev/ttyS(n-1), as other
// Windows-on-Linux layers map it; a name beginning with "/" is used as it
// stands; a bare name without "/" is looked up under /dev/. Every other name,
// and one holding a zero byte, names nothing. The name is CP1251 text; the
// path is UTF-8, as Linux file names are.
std::optional<std::string> DevicePathForPortName(const std::string& name);

}  // namespace orvik
