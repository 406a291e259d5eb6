#pragma once
// Windows only: the spellings that name one COM port.

#include <string>

namespace orvik {

// The n of the COM port that a name opens, in the spellings Windows
// programs use: "COMn" ("COM" in any letter case, n from 1), the same with
// a colon or blanks after it, which the system drops from a device's name,
// and "\\.\COMn" or "\\?\COMn" in the device namespace, where the name is
// taken exactly. 0 for any other name.
unsigned long ComPortNumberOfName(const std::string& name);

// Whether the name is AUX, in the same spellings (any letter case, a colon
// or blanks after it, or in the device namespace): the DOS name that a
// system may give COM1, or no port at all.
bool IsAuxName(const std::string& name);

}  // namespace orvik
