#pragma once
// The station simulator run as its own process, as a user runs it.

#include <string>
#include <vector>

#include <sys/types.h>

namespace orvik::testing {

class Simulator {
 public:
  explicit Simulator(const std::vector<std::string>& options = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The port name the simulator told the user to type.
  const std::string& port() const { return port_; }

  // The next line the simulator printed, or "" when none came within the wait.
  std::string NextLine(int waitMs);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
  std::string port_;
};

}  // namespace orvik::testing
