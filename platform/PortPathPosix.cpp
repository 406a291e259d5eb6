#include "platform/PortPath.h"

#include <cctype>

#include "platform/Cp1251.h"

namespace orvik {

namespace {

// The n of a "COMn" name, or 0 when the name is not of that form.
unsigned long ComPortNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 12) return 0;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
  unsigned long number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return number;
}

}  // namespace

const char kPortNameExamples[] = "COM1 for /dev/ttyS0, /dev/ttyUSB0, a /dev/serial/by-id/ path, ...";

std::optional<std::string> DevicePathForPortName(const std::string& name) {
  if (name.empty() || name.find_first_of(std::string_view("\0?", 2)) != std::string::npos) return std::nullopt;
  if (const unsigned long number = ComPortNumber(name); number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
  if (name.front() == '/') return Cp1251ToUtf8(name);
  if (name.find('/') == std::string::npos) return "/dev/" + Cp1251ToUtf8(name);
  return std::nullopt;
}

}  // namespace orvik
