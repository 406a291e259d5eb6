#include <windows.h>

#include "system/LocalClock.h"

namespace orvik {

LocalDateTime Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  LocalDateTime result;
  result.Year = local.wYear;
  result.Month = local.wMonth;
  result.Day = local.wDay;
  result.Hour = local.wHour;
  result.Minute = local.wMinute;
  result.Second = local.wSecond;
  result.Millisecond = local.wMilliseconds;
  return result;
}

}  // namespace orvik
