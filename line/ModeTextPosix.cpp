// The mode-text conversion: a text such as
// "COM1: baud=9600 parity=N data=8 stop=1" into port settings. Windows has
// a call for it (BuildCommDCBA, ModeTextWin32.cpp); POSIX has none, so this
// one follows the same rules for the speeds that POSIX offers.

#include <algorithm>
#include <cctype>
#include <string_view>

#include "line/LineSpeedsPosix.h"
#include "line/SerialLine.h"

namespace orvik {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool ParseBaud(std::string_view value, PortSettings& settings) {
  if (value.empty() || value.size() > 6) return false;
  std::uint32_t baud = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    baud = baud * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (std::none_of(std::begin(kLineSpeeds), std::end(kLineSpeeds), [&](const LineSpeed& s) { return s.baud == baud; }))
    return false;
  settings.BaudRate = baud;
  return true;
}

bool ParseParity(std::string_view value, PortSettings& settings) {
  if (value.size() != 1) return false;
  switch (std::tolower(static_cast<unsigned char>(value[0]))) {
    case 'n': settings.Parity = ParityKind::None; return true;
    case 'o': settings.Parity = ParityKind::Odd; return true;
    case 'e': settings.Parity = ParityKind::Even; return true;
    case 'm': settings.Parity = ParityKind::Mark; return true;
    case 's': settings.Parity = ParityKind::Space; return true;
    default: return false;
  }
}

bool ParseData(std::string_view value, PortSettings& settings) {
  if (value.size() != 1 || value[0] < '5' || value[0] > '8') return false;
  settings.ByteSize = static_cast<std::uint8_t>(value[0] - '0');
  return true;
}

// 1.5 stop bits is refused: POSIX serial lines offer only one or two.
bool ParseStop(std::string_view value, PortSettings& settings) {
  if (value == "1") settings.StopBits = StopBitCount::One;
  else if (value == "2") settings.StopBits = StopBitCount::Two;
  else return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool BuildPortSettings(const std::string& modeText, PortSettings& settings) {
  // The port's name may itself hold colons (/dev/serial/by-path/...:1.0),
  // but a setting never does, so the settings follow the last colon.
  const std::size_t colon = modeText.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;

  struct Key {
    std::string_view name;
    bool (*parse)(std::string_view, PortSettings&);
    bool seen;
  };
  Key keys[] = {{"baud", ParseBaud, false},
                {"parity", ParseParity, false},
                {"data", ParseData, false},
                {"stop", ParseStop, false}};

  PortSettings result = settings;
  result.XonXoff = false;
  result.RtsCts = false;

  const std::string_view rest = std::string_view(modeText).substr(colon + 1);
  std::size_t pos = 0;
  bool anySetting = false;
  while (true) {
    while (pos < rest.size() && IsBlank(rest[pos])) ++pos;
    if (pos == rest.size()) break;
    std::size_t end = pos;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    const std::string_view token = rest.substr(pos, end - pos);
    pos = end;

    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = token.substr(0, equals);
    const auto key =
        std::find_if(std::begin(keys), std::end(keys), [&](const Key& k) { return EqualsIgnoringCase(k.name, name); });
    if (key == std::end(keys) || key->seen || !key->parse(token.substr(equals + 1), result)) return false;
    key->seen = true;
    anySetting = true;
  }
  if (!anySetting) return false;

  settings = result;
  return true;
}

}  // namespace orvik
