#include <cctype>

#include "platform/PortPath.h"

namespace orvik {

namespace {

// "COM" in any letter case followed by decimal digits only.
bool IsComPortName(const std::string& name) {
  if (name.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

const char kPortNameExamples[] = "COM1, COM12, ...: the Device Manager lists them under Ports";

// Windows knows COM1 to COM9 by their bare names anywhere; COM10 and above
// are only found in the device namespace, where every COM port is.
std::optional<std::string> DevicePathForPortName(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  if (IsComPortName(name)) return "\\\\.\\" + name;
  return name;
}

}  // namespace orvik
