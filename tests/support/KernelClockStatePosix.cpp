// Stands in for the kernel's answer on whether the clock is synchronised,
// loaded into the programs under test (LD_PRELOAD), so that a test decides
// the answer instead of this machine's time service. The answer is
// "synchronised" unless the environment holds
// ORVIK_TEST_KERNEL_CLOCK=unsynchronised. Only a read (modes 0) is
// answered; a program under test never asks for more.

#include <sys/timex.h>

#include <cstdlib>
#include <cstring>

extern "C" int adjtimex(struct timex* state) {
  const char* wanted = std::getenv("ORVIK_TEST_KERNEL_CLOCK");
  const bool unsynchronised = wanted != nullptr && std::strcmp(wanted, "unsynchronised") == 0;
  std::memset(state, 0, sizeof *state);
  state->status = unsynchronised ? STA_UNSYNC : STA_PLL;
  return unsynchronised ? TIME_ERROR : TIME_OK;
}
