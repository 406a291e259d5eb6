#include <windows.h>

#include "system/LocalClock.h"
#include "system/SystemTimeWin32.h"

namespace orvik {

LocalDateTime Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return FromSystemTime(local);
}

}  // namespace orvik
