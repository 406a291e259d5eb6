#include "cli/report/LineSettingsText.h"

namespace orvik {

std::string LineSettingsText(const PortSettings& settings) {
  // POSIX gives 0 for a speed outside the table of speeds it can name.
  std::string text =
      settings.BaudRate == 0 ? std::string("an unlisted speed") : std::to_string(settings.BaudRate) + " baud";
  text += " " + std::to_string(settings.ByteSize);
  switch (settings.Parity) {
    case ParityKind::None: text += 'N'; break;
    case ParityKind::Odd: text += 'O'; break;
    case ParityKind::Even: text += 'E'; break;
    case ParityKind::Mark: text += 'M'; break;
    case ParityKind::Space: text += 'S'; break;
  }
  text += settings.StopBits == StopBitCount::Two ? '2' : '1';
  if (settings.XonXoff) text += " with XON/XOFF";
  if (settings.RtsCts) text += " with RTS/CTS";
  return text;
}

}  // namespace orvik
