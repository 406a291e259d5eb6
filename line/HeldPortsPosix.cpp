#include "line/HeldPortsPosix.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace orvik {

namespace {

// Changed only with the ending signals held off, so a handler that reads it
// finds it whole. Made at the first Hold() and never destroyed: lines still
// open when the program ends are destroyed after every other global.
// Threads that open ports of their own change it one at a time; the
// handler takes no lock, as it runs only when no thread is changing it.
std::vector<const PortRelease*>* heldPorts = nullptr;
std::mutex heldPortsLock;

}  // namespace

void GiveBack(const PortRelease& port) {
  // Exclusive mode belongs to the terminal, not to the descriptor, and
  // outlives the close while any other descriptor is open (the far end's
  // of a pseudo-terminal, a getty's): it is cleared here, never left to the
  // close or to the program's end.
  if (port.clearExclusive) ioctl(port.fd, TIOCNXCL);
  // TCSANOW: at once, even with output still queued; the program is done
  // with the line.
  if (port.restoreSettings) tcsetattr(port.fd, TCSANOW, &port.settings);
  for (const std::string& lockFile : port.lockFiles) unlink(lockFile.c_str());
}

void Hold(const PortRelease& port) {
  const std::lock_guard<std::mutex> lock(heldPortsLock);
  if (!heldPorts) heldPorts = new std::vector<const PortRelease*>;
  heldPorts->push_back(&port);
}

void LetGo(const PortRelease& port) {
  const std::lock_guard<std::mutex> lock(heldPortsLock);
  if (heldPorts) heldPorts->erase(std::remove(heldPorts->begin(), heldPorts->end(), &port), heldPorts->end());
}

void GiveBackHeldPorts() {
  if (!heldPorts) return;
  for (const PortRelease* port : *heldPorts) GiveBack(*port);
}

}  // namespace orvik
