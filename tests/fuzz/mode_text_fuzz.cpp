// Fuzzes the mode-text conversion: it must never crash, must leave the
// settings alone when it refuses, and must give only settings it may give.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/LineSpeedsPosix.h"
#include "line/SerialLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orvik::PortSettings before;
  before.BaudRate = 1234;
  before.ByteSize = 7;
  before.Parity = orvik::ParityKind::Mark;
  before.StopBits = orvik::StopBitCount::Two;
  before.XonXoff = true;
  before.RtsCts = true;

  orvik::PortSettings settings = before;
  if (!orvik::BuildPortSettings(text, settings)) {
    if (!(settings == before)) std::abort();
    return 0;
  }
  if (settings.XonXoff || settings.RtsCts) std::abort();
  if (settings.ByteSize < 5 || settings.ByteSize > 8) std::abort();
  const std::uint32_t baud = settings.BaudRate;
  const bool listed = std::any_of(std::begin(orvik::kLineSpeeds), std::end(orvik::kLineSpeeds),
                                  [&](const orvik::LineSpeed& s) { return s.baud == baud; });
  if (baud != before.BaudRate && !listed) std::abort();
  // The same text gives the same settings a second time.
  orvik::PortSettings again = before;
  if (!orvik::BuildPortSettings(text, again) || !(again == settings)) std::abort();
  return 0;
}
