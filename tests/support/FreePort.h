#pragma once
// A serial port that nobody holds, for tests that open it: a pseudo-terminal
// on POSIX; under wine, a COM port of the prefix that a station simulator's
// line stands behind. Either way the test can ask whether the port is held.

#include <string>

#ifdef _WIN32
#include "tests/support/Simulator.h"
#else
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#endif

namespace orvik::testing {

class FreePort {
 public:
  const std::string& port() const { return line_.port(); }

#ifdef _WIN32
  bool Held() { return line_.LineHeldByOthers(); }
  // Wine may let go of a port's descriptor a moment after its handle.
  bool FreeWithin(int waitMs) { return line_.LineFreeWithin(waitMs); }

 private:
  Simulator line_;
#else
  bool Held() const { return !OtherProcessCanLock(port()); }
  bool FreeWithin(int) const { return !Held(); }

 private:
  PtyPair line_;
#endif
};

}  // namespace orvik::testing
