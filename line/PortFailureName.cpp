// The names of the port failure kinds, in snake_case: the names that logs,
// test output and the command line's JSON give them (README and the manual
// page list them), so a program may match on them. The switch has no
// default, so that the compiler names a kind that is added to PortFailure
// and missing here.

#include "line/SerialLine.h"

namespace orvik {

const char* PortFailureName(PortFailure failure) {
  switch (failure) {
    case PortFailure::None: return "none";
    case PortFailure::BadName: return "bad_name";
    case PortFailure::NotFound: return "not_found";
    case PortFailure::AccessDenied: return "access_denied";
    case PortFailure::Busy: return "busy";
    case PortFailure::NotATerminal: return "not_a_terminal";
    case PortFailure::BadHandle: return "bad_handle";
    case PortFailure::BadSettings: return "bad_settings";
    case PortFailure::TimedOut: return "timed_out";
    case PortFailure::HungUp: return "hung_up";
    case PortFailure::DeviceFailed: return "device_failed";
    case PortFailure::Other: return "other";
    case PortFailure::UnknownHost: return "unknown_host";
    case PortFailure::Refused: return "refused";
    case PortFailure::NoAnswer: return "no_answer";
    case PortFailure::ServerClosed: return "server_closed";
    case PortFailure::Overflowed: return "overflowed";
  }
  return nullptr;
}

}  // namespace orvik
