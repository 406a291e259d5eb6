#include "cli/PortAdvice.h"

#include "system/SystemErrorText.h"
#include "text/Cp1251.h"

namespace orvik {

std::string PortFailureWords(const std::string& typed, const PortError& error) {
  if (!IsUtf8(typed)) return InThisSystemsWords(kNameNotUtf8);
  if (!FitsCp1251(typed)) return InThisSystemsWords(kNameOutsideCp1251);
  switch (error.Failure) {
    case PortFailure::Busy: return InThisSystemsWords(kPortBusy);
    case PortFailure::AccessDenied: return InThisSystemsWords(kNoPermission);
    case PortFailure::NotATerminal: return InThisSystemsWords(kNotASerialPort);
    case PortFailure::BadName: return InThisSystemsWords(kNoSuchName);
    case PortFailure::UnknownHost: return InThisSystemsWords(kUnknownHost);
    case PortFailure::Refused: return InThisSystemsWords(kHostRefused);
    case PortFailure::NoAnswer: return InThisSystemsWords(kNoAnswer);
    case PortFailure::ServerClosed: return InThisSystemsWords(kServerClosed);
    case PortFailure::Overflowed: return InThisSystemsWords(kServerOverflowed);
    case PortFailure::NotFound: return InThisSystemsWords(kNoSuchDevice);
    default: return error.SystemError != 0 ? SystemErrorText(error.SystemError) : InThisSystemsWords(kDeviceFailed);
  }
}

}  // namespace orvik
