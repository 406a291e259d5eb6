#include "line/PortPathWin32.h"

#include "line/PortPath.h"

namespace orvik {

const char kPortNameExamples[] = "COM1, COM12, ...: the Device Manager lists them under Ports";

// Windows knows COM1 to COM9 by their bare names anywhere; COM10 and above
// are only found in the device namespace, where every COM port is.
std::optional<std::string> DevicePathForPortName(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  if (ComPortNumber(name) >= 1) return "\\\\.\\" + name;
  return name;
}

unsigned long ComPortNumberOfName(const std::string& name) {
  for (const char* prefix : {"\\\\.\\", "\\\\?\\"})
    if (name.starts_with(prefix)) return ComPortNumber(name.substr(4));
  const std::size_t end = name.find_last_not_of(" :");
  return end == std::string::npos ? 0 : ComPortNumber(name.substr(0, end + 1));
}

// Every spelling of one COM port ("COM5", "COM5:", "\\?\COM5") is the one
// device-namespace path; any other path is its own identity.
std::string PortIdentity(const std::string& path) {
  const unsigned long number = ComPortNumberOfName(path);
  return number >= 1 ? "\\\\.\\COM" + std::to_string(number) : path;
}

}  // namespace orvik
