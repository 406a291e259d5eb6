#pragma once
// How many descriptors (open files, devices and sockets) this process may
// hold at once, for a run that serves many stations. Two systems implement
// this header: DescriptorLimitPosix.cpp and DescriptorLimitWin32.cpp.

#include <cstdint>

namespace orvik {

// Makes room for `wanted` descriptors: raises the process's soft limit as
// far as needed, never past its hard limit. False when even the hard limit
// is lower; `most` then holds it.
bool RoomForDescriptors(std::uint64_t wanted, std::uint64_t& most);

}  // namespace orvik
