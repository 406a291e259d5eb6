#include "station/OpenComPort.h"

#include <optional>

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

void ReportRefused(StationLink& link, Display& display, const PortError& error,
                   const std::optional<PortSettings>& lineTook = std::nullopt) {
  link.outcome = {LinkFailure::SettingsRefused, error, lineTook};
  link.workText = link.name + kRefusedSuffix;
  display.ErrorReport(link.workText);
}

}  // namespace

void OpenComPort(StationLink& link, Display& display) {
  // Reset first, so that a failed open never leaves the previous port on show.
  display.SetStatusPanel(0, kNoPortText);
  display.SetStatusPanel(1, "");
  link.outcome = {};

  // The port that an earlier "Ok" opened is let go before the new name is
  // opened; otherwise choosing the same port again would find it held by
  // this very program.
  ClosePort(link.handle);
  link.handle = OpenPort(link.name);
  if (link.handle == InvalidPortHandle) {
    link.outcome = {LinkFailure::PortNotOpened, LastPortError()};
    link.workText = link.name + kNotFoundSuffix;
    display.ErrorReport(link.workText);
    return;
  }

  // Without the port's current settings there is nothing sound to convert
  // the mode text into, so this ends as a refused mode text does.
  if (!GetPortSettings(link.handle, link.settings)) {
    ReportRefused(link, display, LastPortError());
    return;
  }
  link.workText = link.name + kModeTextSuffix;
  if (!BuildPortSettings(link.workText, link.settings)) {
    ReportRefused(link, display, LastPortError());
    return;
  }
  // A line that does not run at 9600 8N1 would carry the frames at another
  // speed, and its silence would pass for a station's: each kind of line
  // reads back what it took (the terminal's settings, the server's answers,
  // the COM port's state) and fails here when that is not what was asked.
  if (!SetPortSettings(link.handle, link.settings)) {
    const PortError refusal = LastPortError();
    PortSettings took;
    ReportRefused(link, display, refusal, GetPortSettings(link.handle, took) ? std::optional(took) : std::nullopt);
    return;
  }

  GetPortTimeouts(link.handle, link.timeouts);
  SetStationTimeouts(link.timeouts);
  SetPortTimeouts(link.handle, link.timeouts);

  display.SetStatusPanel(0, link.name);
  display.SetStatusPanel(1, kLineSpeedText);
}

void CloseComPort(StationLink& link) { ClosePort(link.handle); }

void OpenComPort(Display& display) { OpenComPort(ThreadLink, display); }

void CloseComPort() { CloseComPort(ThreadLink); }

}  // namespace orvik
