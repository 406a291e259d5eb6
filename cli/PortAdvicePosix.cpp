#include "cli/PortAdvice.h"

namespace orvik {

const char* InThisSystemsWords(const PortAdvice& advice) { return advice.onLinux; }

}  // namespace orvik
