#include <windows.h>

#include "cli/stations/DeviceCheck.h"
#include "line/PortPath.h"
#include "text/WideTextWin32.h"

namespace orvik {

// A COM port is there when Windows knows its DOS device name; any other name
// when the file system finds it. Windows tells whether a port may be opened
// only by opening it.
PortError LookForDevice(const std::string& path) {
  const std::string prefix = "\\\\.\\";
  const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : path;
  if (ComPortNumber(name) != 0) {
    wchar_t target[512];
    if (QueryDosDeviceW(Cp1251ToWide(name).c_str(), target, sizeof target / sizeof target[0]) != 0) return {};
    const DWORD error = GetLastError();
    return {error == ERROR_FILE_NOT_FOUND ? PortFailure::NotFound : PortFailure::Other, static_cast<int>(error)};
  }
  if (GetFileAttributesW(Cp1251ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  const DWORD error = GetLastError();
  const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  return {missing ? PortFailure::NotFound : PortFailure::Other, static_cast<int>(error)};
}

}  // namespace orvik
