#pragma once
// The window's edge between the program's CP1251 texts and Qt's strings.

#include <QString>
#include <string>

#include "text/Cp1251.h"

namespace orvik {

inline QString ToQString(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }

inline std::string FromQString(const QString& text) { return Utf8ToCp1251(text.toStdString()); }

}  // namespace orvik
