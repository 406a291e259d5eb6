#include "system/UsableCores.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace orvik {

int UsableCores() {
  DWORD_PTR process = 0, machine = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &machine) || process == 0)
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::popcount(static_cast<unsigned long long>(process));
}

}  // namespace orvik
