#include "station/OpenComPort.h"

#include "station/Messages.h"
#include "station/SharedState.h"

namespace orvik {

namespace {

// The station's time-outs: a read of N bytes returns when they have all
// arrived, when more than 10 ms pass between two bytes, or after 2000 + N ms
// in all; a write of N bytes may take 10 + N ms.
void SetStationTimeouts(PortTimeouts& timeouts) {
  using std::chrono::milliseconds;
  timeouts.WriteTotalMultiplier = milliseconds(1);
  timeouts.WriteTotalConstant = milliseconds(10);
  timeouts.ReadInterval = milliseconds(10);
  timeouts.ReadTotalMultiplier = milliseconds(1);
  timeouts.ReadTotalConstant = milliseconds(2000);
}

void ReportRefused(Display& display) {
  LastLinkOutcome = {LinkFailure::SettingsRefused, LastPortError()};
  WorkText = ComName + kRefusedSuffix;
  display.ErrorReport(WorkText);
}

}  // namespace

void OpenComPort(Display& display) {
  // Reset first, so that a failed open never leaves the previous port on show.
  display.SetStatusPanel(0, kNoPortText);
  display.SetStatusPanel(1, "");
  LastLinkOutcome = {};

  // The port that an earlier "Ok" opened is let go before the new name is
  // opened; otherwise choosing the same port again would find it held by
  // this very program.
  ClosePort(ComHandle);
  ComHandle = OpenPort(ComName);
  if (ComHandle == InvalidPortHandle) {
    LastLinkOutcome = {LinkFailure::PortNotOpened, LastPortError()};
    WorkText = ComName + kNotFoundSuffix;
    display.ErrorReport(WorkText);
    return;
  }

  // Without the port's current settings there is nothing sound to convert
  // the mode text into, so this ends as a refused mode text does.
  if (!GetPortSettings(ComHandle, ComSettings)) {
    ReportRefused(display);
    return;
  }
  WorkText = ComName + kModeTextSuffix;
  if (!BuildPortSettings(WorkText, ComSettings)) {
    ReportRefused(display);
    return;
  }
  SetPortSettings(ComHandle, ComSettings);

  GetPortTimeouts(ComHandle, ComTimeouts);
  SetStationTimeouts(ComTimeouts);
  SetPortTimeouts(ComHandle, ComTimeouts);

  display.SetStatusPanel(0, ComName);
  display.SetStatusPanel(1, kLineSpeedText);
}

void CloseComPort() { ClosePort(ComHandle); }

}  // namespace orvik
