// The mode-text conversion on the system's own call, BuildCommDCBA, with
// its rules: "COM1: baud=9600 parity=N data=8 stop=1", the older
// "COM1: 9600,n,8,1", and the flow control keys (xon=, octs=, rts=, ...).
// The call knows only COM port names before the settings; a network port's
// name (rfc2217://HOST:PORT) is no business of it, so for such a port it
// is given the settings alone, which follow the text's last colon (and
// its blanks).

#include <windows.h>

#include <algorithm>

#include "line/DcbWin32.h"
#include "line/SerialLine.h"
#include "line/network/NetworkName.h"

namespace orvik {

bool BuildPortSettings(const std::string& modeText, PortSettings& settings) {
  if (modeText.find('\0') != std::string::npos) return false;
  // Windows switches flow control off unless the text names it; not every
  // implementation of the call does, so it starts off here.
  PortSettings start = settings;
  start.XonXoff = false;
  start.RtsCts = false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  PutSettings(start, dcb);
  const std::size_t colon = modeText.rfind(':');
  const bool networkPort = colon != std::string::npos && IsNetworkPortName(modeText.substr(0, colon));
  const std::string text =
      networkPort ? modeText.substr(std::min(modeText.find_first_not_of(' ', colon + 1), modeText.size())) : modeText;
  if (!BuildCommDCBA(text.c_str(), &dcb)) return false;
  // What the settings cannot carry is refused rather than changed: 1.5
  // stop bits, which POSIX lines lack too, and data sizes outside 5 to 8.
  if (dcb.StopBits == ONE5STOPBITS || dcb.ByteSize < 5 || dcb.ByteSize > 8) return false;
  settings = SettingsOf(dcb);
  return true;
}

}  // namespace orvik
