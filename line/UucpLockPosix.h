#pragma once
// UUCP lock files: how minicom and the other programs of that old
// convention say that they hold a serial port. The lock is the file
// LCK..NAME in the lock folder (/run/lock), holding the holder's process id
// as ten characters and a newline. NAME is the path the holder opened the
// port by: under /dev/ the rest of the path with each "/" as "_"
// (LCK..ttyUSB0, LCK..pts_3, LCK..serial_by-id_usb-...), elsewhere its last
// part. Those programs take no flock, so this is the only way to keep out
// of their way, and them out of ours; and as each names its lock after the
// name it was given, a port is looked for, and locked, under every name it
// goes by (DeviceNamesPosix.h).

#include <string>

namespace orvik {

enum class UucpLockOutcome {
  Taken,        // the lock file is this program's now
  HeldByOther,  // a live process holds the port
  NotWritable,  // nobody holds it, but no lock file could be made here
};

// The lock folder: the environment's SETORVIK_LOCK_DIR where it is set and
// not empty, read once, and /run/lock otherwise.
const std::string& UucpLockFolder();

// The lock file for a port opened by the path.
std::string UucpLockFile(const std::string& path);

// Takes the lock. A lock whose process is gone is stale and removed first;
// one that holds this program's own process id is a leftover of an earlier
// program that had that id, as this program holds the port's flock. A lock
// file that cannot be read, holds no process id or is no plain file (a
// FIFO, a folder, a link) is taken as held: another program may be writing
// it that moment, or someone planted it. A lock file is opened so that the
// open never waits (a FIFO would wait for a writer for ever) and read only
// when it is a plain file.
UucpLockOutcome TakeUucpLock(const std::string& lockFile);

}  // namespace orvik
