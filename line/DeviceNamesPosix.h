#pragma once
// The paths a terminal device goes by. Programs that take UUCP locks name
// each lock after the path they were given, so a port opened through a link
// is locked under the link's name alone: a port is free only when no lock
// is found under any of its names. Links are looked for where udev and
// administrators make them: /dev itself and /dev/serial/by-id and by-path.

#include <string>
#include <vector>

namespace orvik {

// The device's own path (links resolved), then the path it was opened by
// when that is absolute, then each link to it in those folders; every path
// once.
std::vector<std::string> DeviceNames(const std::string& openedBy, int fd);

}  // namespace orvik
