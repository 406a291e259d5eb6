#pragma once
// A link to a device where udev or an administrator would make one, such
// as /dev/ttyADV9 or /dev/serial/by-id/usb-..., made for one test (root)
// and removed with the folders it needed.

#include <string>
#include <vector>

namespace orvik::testing {

class DeviceLink {
 public:
  // `path` should name this process (its id) so that tests side by side
  // never meet.
  DeviceLink(const std::string& path, const std::string& device);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> madeFolders_;  // innermost first
};

// A link in /dev itself and one in /dev/serial/by-id, for this process.
std::string DevLinkPath();
std::string ByIdLinkPath();

}  // namespace orvik::testing
