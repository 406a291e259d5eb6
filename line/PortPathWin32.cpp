#include "line/PortPathWin32.h"

#include <cctype>

#include "line/PortPath.h"

namespace orvik {

const char kPortNameExamples[] = "COM1, COM12, ...: the Device Manager lists them under Ports";

// Windows knows COM1 to COM9 by their bare names (with a colon or without)
// anywhere; COM10 and above are only found in the device namespace, where
// every COM port is. So every spelling of COMn opens \\.\COMn.
std::optional<std::string> DevicePathForPortName(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  if (const unsigned long number = ComPortNumberOfName(name); number >= 1) return "\\\\.\\COM" + std::to_string(number);
  return name;
}

namespace {

// The name without its device-namespace prefix, or without the colons and
// blanks after it that the system drops from a device's name.
std::string BareDeviceName(const std::string& name) {
  for (const char* prefix : {"\\\\.\\", "\\\\?\\"})
    if (name.starts_with(prefix)) return name.substr(4);
  const std::size_t end = name.find_last_not_of(" :");
  return end == std::string::npos ? "" : name.substr(0, end + 1);
}

}  // namespace

unsigned long ComPortNumberOfName(const std::string& name) { return ComPortNumber(BareDeviceName(name)); }

bool IsAuxName(const std::string& name) {
  const std::string bare = BareDeviceName(name);
  return bare.size() == 3 && std::toupper(static_cast<unsigned char>(bare[0])) == 'A' &&
         std::toupper(static_cast<unsigned char>(bare[1])) == 'U' &&
         std::toupper(static_cast<unsigned char>(bare[2])) == 'X';
}

// Every spelling of one COM port ("COM5", "COM5:", "\\?\COM5") is the one
// device-namespace path; any other path is its own identity.
std::string PortIdentity(const std::string& path) {
  const unsigned long number = ComPortNumberOfName(path);
  return number >= 1 ? "\\\\.\\COM" + std::to_string(number) : path;
}

}  // namespace orvik
