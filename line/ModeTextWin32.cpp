// The mode-text conversion on the system's own call, BuildCommDCBA, with
// its rules: "COM1: baud=9600 parity=N data=8 stop=1", the older
// "COM1: 9600,n,8,1", and the flow control keys (xon=, octs=, rts=, ...).
// The call knows only "COMn:" before the settings, so the name before the
// text's last colon is given to it in that form whatever its spelling
// (\\.\COM5, \\?\COM5, COM5:); a network port's name (rfc2217://HOST:PORT) is
// no business of it, so for such a port it is given the settings alone,
// which follow that colon (and its blanks).

#include <windows.h>

#include <algorithm>
#include <string>

#include "line/DcbWin32.h"
#include "line/PortPathWin32.h"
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
  std::string text = modeText;
  if (const std::size_t colon = modeText.rfind(':'); colon != std::string::npos) {
    const std::string name = modeText.substr(0, colon);
    const std::string rest = modeText.substr(std::min(modeText.find_first_not_of(' ', colon + 1), modeText.size()));
    if (IsNetworkPortName(name)) text = rest;
    else if (const unsigned long port = ComPortNumberOfName(name); port >= 1)
      text = "COM" + std::to_string(port) + ": " + rest;
  }
  if (!BuildCommDCBA(text.c_str(), &dcb)) return false;
  // What the settings cannot carry is refused rather than changed: 1.5
  // stop bits, which POSIX lines lack too, and data sizes outside 5 to 8.
  if (dcb.StopBits == ONE5STOPBITS || dcb.ByteSize < 5 || dcb.ByteSize > 8) return false;
  settings = SettingsOf(dcb);
  return true;
}

}  // namespace orvik
