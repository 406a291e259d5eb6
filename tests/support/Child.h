#pragma once
// A program started in the background, for tests that act on it while it
// runs: send it signals at a chosen moment, look at what it holds. Its
// standard output and error go to files of its own, read at any time.

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace orvik::testing {

struct ChildOptions {
  std::vector<std::string> environment;   // NAME=VALUE, added to this process's
  bool closeStandardDescriptors = false;  // started with 0, 1 and 2 closed
  int standardOutput = -1;                // a descriptor to give it as standard output
};

class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~Child();  // ends it if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  std::string Out() const;
  std::string Err() const;

  // Waits until its standard output holds the text; false when the wait ended first.
  bool WaitForOutput(const std::string& text, int waitMs) const;

  // Waits until its main thread is blocked in one of the system calls
  // (SYS_... numbers); false when the wait ended first.
  bool WaitUntilBlockedIn(std::initializer_list<long> calls, int waitMs) const;

  // Waits until its main thread is blocked in ppoll() on one descriptor for
  // exactly these events: 0 in a reply's pause, which watches for a hang-up
  // alone; POLLIN in a read. False when the wait ended first. The pollfd is
  // read from the program's memory, which its parent may read.
  bool WaitUntilPollingFor(short events, int waitMs) const;

  // Waits for its end; the wait status, or nothing when the wait ended first.
  std::optional<int> Wait(int waitMs);

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string folder_;
};

// The system calls a pause (sleep_for) blocks in.
std::initializer_list<long> SleepCalls();

}  // namespace orvik::testing
