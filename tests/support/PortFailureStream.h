#pragma once
// Port failures printed by their kinds' names ("not_found"), so that a
// failed expectation says which kind it met. Every test file is compiled
// with this header first (tests/CMakeLists.txt, tests/WindowsTests.cmake):
// GoogleTest then prints a PortFailure the same way in every file of a
// test program.

#include <ostream>

#include "line/SerialLine.h"

namespace orvik {

std::ostream& operator<<(std::ostream& out, PortFailure failure);
// "not_found (system error 2)", or the name alone when there is no system error.
std::ostream& operator<<(std::ostream& out, const PortError& error);

}  // namespace orvik
