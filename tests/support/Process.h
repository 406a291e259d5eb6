#pragma once
// Runs a program to its end, as a user or a timer would, and keeps what it
// printed, how it ended and what it used.

#include <string>
#include <vector>

namespace orvik::testing {

struct ProcessResult {
  int exitStatus = -1;  // -1 when a signal ended it
  std::string out;
  std::string err;
  long long startNs = 0;     // the monotonic clock just before the spawn
  long peakResidentKiB = 0;  // the most memory it held at once
};

// argv[0] is the program's path; on Windows the arguments are UTF-8.
ProcessResult RunProcess(const std::vector<std::string>& argv);

long long MonotonicNs();

}  // namespace orvik::testing
