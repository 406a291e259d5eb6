#include "system/UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace orvik {

int UsableCores() {
  cpu_set_t given;
  if (sched_getaffinity(0, sizeof given, &given) != 0)
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, CPU_COUNT(&given));
}

}  // namespace orvik
