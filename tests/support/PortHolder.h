#pragma once
// Another program holding a port, as picocom or tio do: a child process
// that opens the device and takes the exclusive flock on it.

#include <string>

#include <sys/types.h>

namespace orvik::testing {

// How the other program holds it: by the flock, as picocom and tio do, or
// by exclusive mode alone, as programs that take no lock do.
enum class HoldBy { Flock, ExclusiveMode };

class PortHolder {
 public:
  explicit PortHolder(const std::string& devicePath, HoldBy how = HoldBy::Flock);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

// Whether another process can take the exclusive flock on the device now.
bool OtherProcessCanLock(const std::string& devicePath);

}  // namespace orvik::testing
