#include "line/PortPath.h"

#include "line/DeviceIdentityPosix.h"
#include "text/Cp1251.h"

namespace orvik {

const char kPortNameExamples[] = "COM1 for /dev/ttyS0, /dev/ttyUSB0, a /dev/serial/by-id/ path, ...";

std::optional<std::string> DevicePathForPortName(const std::string& name) {
  if (name.empty() || name.find_first_of(std::string_view("\0?", 2)) != std::string::npos) return std::nullopt;
  if (const unsigned long number = ComPortNumber(name); number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
  if (name.find('/') == std::string::npos) return "/dev/" + Cp1251ToUtf8(name);
  return Cp1251ToUtf8(name);
}

std::string PortIdentity(const std::string& path) {
  struct stat found {};
  if (stat(path.c_str(), &found) != 0) return path;
  const std::optional<DeviceIdentity> device = IdentityOf(found);
  if (!device) return path;
  // No path holds a zero byte, so a device's identity is never a path's.
  return std::string(1, '\0') + std::to_string(device->number) + ":" + std::to_string(device->filesystem);
}

}  // namespace orvik
