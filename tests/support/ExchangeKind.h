#pragma once
// The two exchanges as a test parameter, for behaviour that both share:
// each runs as a row of its own, side by side with the other, and a
// failure names the exchange it came from.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "station/Display.h"
#include "station/StationExchange.h"

namespace orvik::testing {

enum class ExchangeKind { SetTime, ReadTime };

inline void RunExchange(ExchangeKind kind, Display& display, std::chrono::milliseconds pause) {
  if (kind == ExchangeKind::ReadTime) ReadTimeExchange(display, pause);
  else SetTimeExchange(display, pause);
}

inline const char* ExchangeName(ExchangeKind kind) { return kind == ExchangeKind::ReadTime ? "ReadTime" : "SetTime"; }

inline void PrintTo(ExchangeKind kind, std::ostream* out) { *out << ExchangeName(kind); }

// For INSTANTIATE_TEST_SUITE_P: BothExchanges(), with NameOfExchange.
inline auto BothExchanges() { return ::testing::Values(ExchangeKind::SetTime, ExchangeKind::ReadTime); }
inline std::string NameOfExchange(const ::testing::TestParamInfo<ExchangeKind>& info) {
  return ExchangeName(info.param);
}

}  // namespace orvik::testing
