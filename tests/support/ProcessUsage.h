#pragma once
// What this test program holds now, for tests that look for leaks: its
// open descriptors (POSIX) or handles (Windows), and its resident memory.

#include <cstddef>

namespace orvik::testing {

std::size_t OpenHandleCount();
long ResidentKiB();

}  // namespace orvik::testing
