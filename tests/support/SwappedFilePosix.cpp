#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/SwappedFile.h"

namespace orvik::testing {

namespace fs = std::filesystem;

void PutLink(const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }

bool LinkStands(const fs::path& at, const fs::path& target) {
  return fs::is_symlink(fs::symlink_status(at)) && fs::read_symlink(at) == target;
}

void PutFifo(const fs::path& at, const fs::path&) {
  if (mkfifo(at.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO at " + at.string());
}

bool FifoStands(const fs::path& at, const fs::path&) { return fs::is_fifo(fs::symlink_status(at)); }

void TakeAway(const fs::path& at) { fs::remove(at); }

void LetAReaderOfTheFifoGo(const fs::path& at) {
  // With a reader waiting, the open for writing succeeds at once; the close
  // then gives the reader the FIFO's end.
  const int writer = open(at.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) close(writer);
}

}  // namespace orvik::testing
