#pragma once
// A set on a loaded machine may leave its frame late; the command line
// then says so on standard error and makes the set again, aimed at the next
// second. What a test of the second a frame lands on expects of the run's
// standard error: nothing but such lines, and of the station's log: one
// frame more for each set made again, the last the one that counts.

#include <string>

namespace orvik::testing {

struct LateFramesSaid {
  std::string rest;   // standard error without the lines of late frames
  int madeAgain = 0;  // frames said late and set again
};

inline LateFramesSaid SplitLateFrames(const std::string& err) {
  LateFramesSaid said;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    at = end;
    if (line.find("the set-time frame left ") == std::string::npos) {
      said.rest += line;
      continue;
    }
    if (line.find("setting it again, aimed at the next second") != std::string::npos) ++said.madeAgain;
  }
  return said;
}

}  // namespace orvik::testing
