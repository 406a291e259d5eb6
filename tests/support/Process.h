#pragma once
// Runs a program to its end, as a user or a timer would, and keeps what it
// printed, how it ended and what it used.

#include <sys/resource.h>

#include <string>
#include <vector>

namespace orvik::testing {

struct ProcessResult {
  int exitStatus = -1;  // -1 when a signal ended it
  std::string out;
  std::string err;
  long long startNs = 0;  // CLOCK_MONOTONIC just before the spawn
  rusage usage{};
};

ProcessResult RunProcess(const std::vector<std::string>& argv);

long long MonotonicNs();

}  // namespace orvik::testing
