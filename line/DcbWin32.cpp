#include "line/DcbWin32.h"

namespace orvik {

PortSettings SettingsOf(const DCB& dcb) {
  PortSettings settings;
  settings.BaudRate = dcb.BaudRate;
  settings.ByteSize = dcb.ByteSize;
  switch (dcb.Parity) {
    case ODDPARITY: settings.Parity = ParityKind::Odd; break;
    case EVENPARITY: settings.Parity = ParityKind::Even; break;
    case MARKPARITY: settings.Parity = ParityKind::Mark; break;
    case SPACEPARITY: settings.Parity = ParityKind::Space; break;
    default: settings.Parity = ParityKind::None; break;
  }
  settings.StopBits = dcb.StopBits == ONESTOPBIT ? StopBitCount::One : StopBitCount::Two;
  settings.XonXoff = dcb.fOutX || dcb.fInX;
  settings.RtsCts = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  return settings;
}

void PutSettings(const PortSettings& settings, DCB& dcb) {
  dcb.BaudRate = settings.BaudRate;
  dcb.ByteSize = settings.ByteSize;
  switch (settings.Parity) {
    case ParityKind::None: dcb.Parity = NOPARITY; break;
    case ParityKind::Odd: dcb.Parity = ODDPARITY; break;
    case ParityKind::Even: dcb.Parity = EVENPARITY; break;
    case ParityKind::Mark: dcb.Parity = MARKPARITY; break;
    case ParityKind::Space: dcb.Parity = SPACEPARITY; break;
  }
  dcb.fParity = settings.Parity != ParityKind::None;
  dcb.StopBits = settings.StopBits == StopBitCount::One ? ONESTOPBIT : TWOSTOPBITS;
  dcb.fOutX = dcb.fInX = settings.XonXoff;
  dcb.fOutxCtsFlow = settings.RtsCts;
  // Without handshaking RTS is simply raised, as opening a POSIX terminal
  // raises it.
  dcb.fRtsControl = settings.RtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
}

}  // namespace orvik
