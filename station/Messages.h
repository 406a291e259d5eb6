#pragma once
// The station link's texts, CP1251 as the program holds them.

#include "station/LineTime.h"
#include "text/Cp1251.h"

namespace orvik {

// Status panel 0 while no port is configured, and panel 1 while one is.
inline constexpr auto kNoPortText = Cp1251("COM?");
inline constexpr auto kLineSpeedText = Cp1251Decimal(kLineBaud);

// Appended to ComName: the mode text ": baud=9600 parity=N data=8 stop=1"
// and the two port failures.
inline constexpr auto kModeTextSuffix =
    Cp1251Joined(Cp1251Joined(Cp1251(": baud="), kLineSpeedText), Cp1251(" parity=N data=8 stop=1"));
inline constexpr auto kNotFoundSuffix = Cp1251(" не найден");
inline constexpr auto kRefusedSuffix = Cp1251(" занят или заданы неверные параметры");

// The read failed. Its first word is the Cyrillic С, О, М (D1 CE CC).
inline constexpr auto kComBrokenText = Cp1251("СОМ сломался");
inline constexpr auto kNoDeviceText = Cp1251("Устройство не обнаружено");

}  // namespace orvik
