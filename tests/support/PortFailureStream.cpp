// Port failures printed on a stream, by the names of PortFailureName.cpp.

#include "tests/support/PortFailureStream.h"

namespace orvik {

std::ostream& operator<<(std::ostream& out, PortFailure failure) {
  if (const char* name = PortFailureName(failure)) return out << name;
  return out << "PortFailure(" << static_cast<int>(failure) << ")";
}

std::ostream& operator<<(std::ostream& out, const PortError& error) {
  out << error.Failure;
  if (error.SystemError != 0) out << " (system error " << error.SystemError << ")";
  return out;
}

}  // namespace orvik
