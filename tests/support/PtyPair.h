#pragma once
// A pseudo-terminal for tests: the test holds the master side and plays the
// far end of the line; the slave side's path is the port the code opens.

#include <string>

namespace orvik::testing {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& port() const { return port_; }
  int master() const { return master_; }

  void Send(const std::string& bytes) const;
  // Everything that arrives within the wait, in milliseconds.
  std::string Receive(int waitMs) const;
  // Hangs the line up: the slave side sees POLLHUP and end of file.
  void HangUp();

 private:
  int master_ = -1;
  std::string port_;
};

}  // namespace orvik::testing
