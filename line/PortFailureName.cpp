// The names of the port failure kinds. The switch has no default, so that
// the compiler names a kind that is added to PortFailure and missing here.
// The stream operators that print them are in PortFailureStream.cpp, so that
// a program that wants only the name is not given the stream library.

#include "line/SerialLine.h"

namespace orvik {

const char* PortFailureName(PortFailure failure) {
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

}  // namespace orvik
