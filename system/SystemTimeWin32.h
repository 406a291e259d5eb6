#pragma once
// A Windows SYSTEMTIME as the calendar date and time the rest of the
// program uses.

#include <windows.h>

#include "system/LocalClock.h"

namespace orvik {

inline LocalDateTime FromSystemTime(const SYSTEMTIME& time) {
  LocalDateTime result;
  result.Year = time.wYear;
  result.Month = time.wMonth;
  result.Day = time.wDay;
  result.Hour = time.wHour;
  result.Minute = time.wMinute;
  result.Second = time.wSecond;
  result.Millisecond = time.wMilliseconds;
  return result;
}

}  // namespace orvik
