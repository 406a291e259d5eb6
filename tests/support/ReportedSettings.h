#pragma once
// Settings that a port might report before the station's mode text is
// converted into them: none of them the station's, so that every field the
// conversion sets shows; and what a refused mode text leaves of them.

#include <gtest/gtest.h>

#include <string>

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

// The mode text is refused, and the settings it was to change stay as the
// port reported them.
inline void ExpectRefused(const std::string& modeText) {
  PortSettings s = Reported();
  EXPECT_FALSE(BuildPortSettings(modeText, s)) << modeText;
  EXPECT_EQ(s, Reported()) << modeText;
}

}  // namespace orvik::testing
