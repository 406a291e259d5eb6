#pragma once
// A line's settings as the command line names them: "9600 baud 8N1", the
// speed, then data bits, parity (N, O, E, M, S) and stop bits as serial
// programs write them, then the flow control where there is one.

#include <string>

#include "line/SerialLine.h"

namespace orvik {

std::string LineSettingsText(const PortSettings& settings);

}  // namespace orvik
