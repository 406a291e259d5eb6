#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "system/JournalStream.h"

namespace orvik {

namespace {

// systemd sets JOURNAL_STREAM to "DEVICE:INODE" of the stream it connected
// to the journal (standard error's, or standard output's where standard
// error goes elsewhere; one stream when both go to the journal). A child
// whose stream was redirected elsewhere inherits the variable all the
// same, so only a match counts.
bool IsJournal(int descriptor) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  std::uintmax_t device = 0, inode = 0;
  char rest = 0;
  if (std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &rest) != 2) return false;
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  return static_cast<std::uintmax_t>(status.st_dev) == device && static_cast<std::uintmax_t>(status.st_ino) == inode;
}

}  // namespace

bool StandardErrorIsJournal() { return IsJournal(2); }

bool StandardOutputIsJournal() { return IsJournal(1); }

}  // namespace orvik
