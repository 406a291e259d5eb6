#include "line/DeviceNamesPosix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace orvik {

namespace {

constexpr const char* kLinkFolders[] = {"/dev", "/dev/serial/by-id", "/dev/serial/by-path"};

std::string OpenedDevicePath(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

// Every entry of the folder that leads to the character device `device`.
void AddNamesIn(const std::string& folder, dev_t device, std::vector<std::string>& names) {
  DIR* entries = opendir(folder.c_str());
  if (!entries) return;
  while (const dirent* entry = readdir(entries)) {
    const std::string path = folder + "/" + entry->d_name;
    struct stat found {};
    if (entry->d_name[0] != '.' && stat(path.c_str(), &found) == 0 && S_ISCHR(found.st_mode) && found.st_rdev == device)
      names.push_back(path);
  }
  closedir(entries);
}

}  // namespace

std::vector<std::string> DeviceNames(const std::string& openedBy, int fd) {
  std::vector<std::string> names;
  if (std::string own = OpenedDevicePath(fd); !own.empty()) names.push_back(std::move(own));
  // A relative path is no name that another program would lock the port
  // by; the device's own path and its links stand for it.
  if (openedBy.starts_with('/')) names.push_back(openedBy);
  struct stat device {};
  if (fstat(fd, &device) == 0 && S_ISCHR(device.st_mode))
    for (const char* folder : kLinkFolders) AddNamesIn(folder, device.st_rdev, names);

  std::vector<std::string> once;
  for (std::string& name : names)
    if (std::find(once.begin(), once.end(), name) == once.end()) once.push_back(std::move(name));
  return once;
}

}  // namespace orvik
