#pragma once
// The station link's messages as the user must see them, spelled byte by
// byte in CP1251 so that the tests do not take the program's own constants
// on trust (the first word of "СОМ сломался" is Cyrillic, D1 CE CC).

#include <string>

namespace orvik::testing {

inline const std::string kNotFound = "\x20\xED\xE5\x20\xED\xE0\xE9\xE4\xE5\xED";           // " не найден"
inline const std::string kComBroken = "\xD1\xCE\xCC\x20\xF1\xEB\xEE\xEC\xE0\xEB\xF1\xFF";  // "СОМ сломался"
inline const std::string kNoDevice =
    "\xD3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xEE\x20\xED\xE5\x20\xEE\xE1\xED\xE0\xF0\xF3\xE6\xE5\xED\xEE";  // "Устройство
                                                                                                         // не
                                                                                                         // обнаружено"

}  // namespace orvik::testing
