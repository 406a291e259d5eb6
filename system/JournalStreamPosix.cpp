#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "system/JournalStream.h"

namespace orvik {

// systemd sets JOURNAL_STREAM to "DEVICE:INODE" of the stream it connected
// to the journal. A child whose standard error was redirected elsewhere
// inherits the variable all the same, so only a match counts.
bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  std::uintmax_t device = 0, inode = 0;
  char rest = 0;
  if (std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &rest) != 2) return false;
  struct stat err {};
  if (fstat(2, &err) != 0) return false;
  return static_cast<std::uintmax_t>(err.st_dev) == device && static_cast<std::uintmax_t>(err.st_ino) == inode;
}

}  // namespace orvik
