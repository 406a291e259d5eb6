#pragma once
// Settings that a port might report before the station's mode text is
// converted into them: none of them the station's, so that every field the
// conversion sets shows.

#include "line/SerialLine.h"

namespace orvik::testing {

inline PortSettings Reported() {
  PortSettings s;
  s.BaudRate = 38400;
  s.ByteSize = 7;
  s.Parity = ParityKind::Even;
  s.StopBits = StopBitCount::Two;
  s.XonXoff = true;
  s.RtsCts = true;
  return s;
}

}  // namespace orvik::testing
