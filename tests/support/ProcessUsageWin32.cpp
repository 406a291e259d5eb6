#include "tests/support/ProcessUsage.h"

#include <windows.h>
#include <psapi.h>

namespace orvik::testing {

std::size_t OpenHandleCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

long ResidentKiB() {
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  return static_cast<long>(memory.WorkingSetSize / 1024);
}

}  // namespace orvik::testing
