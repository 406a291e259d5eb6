#pragma once
// Another program holding a port, as picocom or tio do: a child process
// that opens the device and takes the exclusive flock on it.

#include <string>

#include <sys/types.h>

namespace orvik::testing {

class PortHolder {
 public:
  explicit PortHolder(const std::string& devicePath);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

// Whether another process can take the exclusive flock on the device now.
bool OtherProcessCanLock(const std::string& devicePath);

}  // namespace orvik::testing
