#pragma once
// The station simulator run as its own process, as a user runs it.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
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
  // The simulator logs every command; its output is read all the time, so
  // that a long run never fills the pipe and stalls the simulator.
  void Drain();

  pid_t pid_ = -1;
  int output_ = -1;
  std::thread drain_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  bool ended_ = false;
  std::string port_;
};

}  // namespace orvik::testing
