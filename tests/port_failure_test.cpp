// A port failure prints by its kind's name, so that a failing test and a
// log say which kind it was instead of showing its bytes.

#include <gtest/gtest.h>

#include "line/SerialLine.h"

namespace orvik {
namespace {

TEST(PortFailurePrinting, KindsPrintByNameWithTheSystemErrorBeside) {
  const struct {
    PortError error;
    std::string printed;
  } cases[] = {
      {{PortFailure::NotFound, 0}, "not_found"},
      {{PortFailure::Busy, 11}, "busy (system error 11)"},
      {{PortFailure::NoAnswer, 0}, "no_answer"},
      {{PortFailure::None, 0}, "none"},
      {{static_cast<PortFailure>(99), 0}, "PortFailure(99)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(::testing::PrintToString(c.error), c.printed);
    EXPECT_EQ(::testing::PrintToString(c.error.Failure), c.printed.substr(0, c.printed.find(' ')));
  }
}

}  // namespace
}  // namespace orvik
