// The names of the port failure kinds. The switch has no default, so that
// the compiler names a kind that is added to PortFailure and missing here.

#include <ostream>

#include "line/SerialLine.h"

namespace orvik {

namespace {

// Null for a number that names no kind, as one cast from an int may give.
const char* NameOf(PortFailure failure) {
  switch (failure) {
    case PortFailure::None: return "None";
    case PortFailure::BadName: return "BadName";
    case PortFailure::NotFound: return "NotFound";
    case PortFailure::AccessDenied: return "AccessDenied";
    case PortFailure::Busy: return "Busy";
    case PortFailure::NotATerminal: return "NotATerminal";
    case PortFailure::BadHandle: return "BadHandle";
    case PortFailure::BadSettings: return "BadSettings";
    case PortFailure::TimedOut: return "TimedOut";
    case PortFailure::HungUp: return "HungUp";
    case PortFailure::DeviceFailed: return "DeviceFailed";
    case PortFailure::Other: return "Other";
    case PortFailure::UnknownHost: return "UnknownHost";
    case PortFailure::Refused: return "Refused";
    case PortFailure::NoAnswer: return "NoAnswer";
    case PortFailure::ServerClosed: return "ServerClosed";
    case PortFailure::Overflowed: return "Overflowed";
  }
  return nullptr;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, PortFailure failure) {
  if (const char* name = NameOf(failure)) return out << name;
  return out << "PortFailure(" << static_cast<int>(failure) << ")";
}

std::ostream& operator<<(std::ostream& out, const PortError& error) {
  out << error.Failure;
  if (error.SystemError != 0) out << " (system error " << error.SystemError << ")";
  return out;
}

}  // namespace orvik
