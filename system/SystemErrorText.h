#pragma once
// The system's own words for one of its error codes, as UTF-8: strerror()
// for an errno on POSIX (SystemErrorTextPosix.cpp), FormatMessage() for a
// GetLastError() code on Windows (SystemErrorTextWin32.cpp). The code is
// the one a failure kept beside its kind (PortError::SystemError).

#include <string>

namespace orvik {

// One line, without a closing full stop or line break.
std::string SystemErrorText(int error);

}  // namespace orvik
