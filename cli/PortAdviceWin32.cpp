#include "cli/PortAdvice.h"

namespace orvik {

const char* InThisSystemsWords(const PortAdvice& advice) {
  return advice.onWindows ? advice.onWindows : advice.onLinux;
}

}  // namespace orvik
