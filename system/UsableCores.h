#pragma once
// How many processor cores this process may run on: those of its affinity
// (taskset, systemd's CPUAffinity=, a container's cpuset), which may be far
// fewer than the machine has. Two systems implement this header:
// UsableCoresPosix.cpp and UsableCoresWin32.cpp.

namespace orvik {

// At least 1. Where the system will not say, the machine's cores.
int UsableCores();

}  // namespace orvik
