#pragma once
// UUCP lock files: how minicom and the other programs of that old
// convention say that they hold a serial port. The lock is the file
// /run/lock/LCK..NAME, NAME being the device's path under /dev/ with each
// "/" as "_" (LCK..ttyUSB0, LCK..pts_3), holding the holder's process id as
// ten characters and a newline. Those programs take no flock, so this is
// the only way to keep out of their way, and them out of ours.

#include <string>

namespace orvik {

enum class UucpLockOutcome {
  Taken,         // the lock file is this program's now
  HeldByOther,   // a live process holds the port
  NotWritable,   // nobody holds it, but no lock file could be made here
};

// The lock file for a device, by the path the device really has (links
// resolved), so that every name of one port meets the same lock.
std::string UucpLockFile(const std::string& devicePath);

// Takes the lock. A lock whose process is gone is stale and removed first;
// one that holds this program's own process id is a leftover of an earlier
// program that had that id, as this program holds the port's flock. A lock
// file that cannot be read or holds no process id is taken as held: another
// program may be writing it that moment.
UucpLockOutcome TakeUucpLock(const std::string& lockFile);

}  // namespace orvik
