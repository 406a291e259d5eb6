#pragma once
// Which device a path or a descriptor leads to, however it was named: the
// character device's number, and for a pseudo-terminal its filesystem too,
// since the terminals of two devpts instances (a container's and the
// host's) share device numbers. A device node made elsewhere with mknod is
// the same device as the one in /dev.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>

namespace orvik {

// Every pseudo-terminal's own side has this major number, its index as the
// minor.
inline constexpr unsigned kPtySlaveMajor = 136;

struct DeviceIdentity {
  dev_t number = 0;
  dev_t filesystem = 0;  // pseudo-terminals only; 0 for every other device
  bool operator==(const DeviceIdentity&) const = default;
  bool PseudoTerminal() const { return major(number) == kPtySlaveMajor; }
};

// The identity of what stat() found, or nothing when it is no character device.
inline std::optional<DeviceIdentity> IdentityOf(const struct stat& found) {
  if (!S_ISCHR(found.st_mode)) return std::nullopt;
  DeviceIdentity device{found.st_rdev, 0};
  if (device.PseudoTerminal()) device.filesystem = found.st_dev;
  return device;
}

}  // namespace orvik
