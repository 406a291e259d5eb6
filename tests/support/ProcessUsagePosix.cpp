#include "tests/support/ProcessUsage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvik::testing {

std::size_t OpenHandleCount() {
  namespace fs = std::filesystem;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace orvik::testing
