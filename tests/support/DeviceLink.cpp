#include "tests/support/DeviceLink.h"

#include <unistd.h>

#include <filesystem>

namespace orvik::testing {

namespace fs = std::filesystem;

DeviceLink::DeviceLink(const std::string& path, const std::string& device) : path_(path) {
  for (fs::path folder = fs::path(path).parent_path(); !fs::exists(folder); folder = folder.parent_path())
    madeFolders_.push_back(folder.string());
  fs::create_directories(fs::path(path).parent_path());
  fs::create_symlink(device, path);
}

DeviceLink::~DeviceLink() {
  std::error_code ignored;
  fs::remove(path_, ignored);
  // Another test may have put a link of its own there meanwhile.
  for (const std::string& folder : madeFolders_)
    if (fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
}

std::string DevLinkPath() { return "/dev/ttyORVIK" + std::to_string(getpid()); }

std::string ByIdLinkPath() { return "/dev/serial/by-id/usb-Orvik_Test_" + std::to_string(getpid()) + "-if00-port0"; }

}  // namespace orvik::testing
