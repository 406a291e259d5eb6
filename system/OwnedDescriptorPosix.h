#pragma once
// A file descriptor that closes itself: the one owner of what open gave,
// so that every way out of a function lets it go.

#include <unistd.h>

namespace orvik {

class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor on to what owns it now.
  void release() { fd_ = -1; }
  // Closes it now; a close that fails after fsync succeeded lost nothing.
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace orvik
