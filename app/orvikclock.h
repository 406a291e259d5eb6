#pragma once
// The main window, Form1: the handlers that every user action, timer tick
// and window event runs, and the display operations that the station link
// and the clock line use. The same on every system: each toolkit's window
// (app/qt, app/win32) builds the controls, routes its events to these
// handlers through Run(), and lends the controls through FormControls.

#include <cstdint>
#include <optional>
#include <string>

#include "app/FormControls.h"
#include "clock/ClockDisplay.h"
#include "clock/ClockLine.h"
#include "station/Display.h"
#include "system/LocaleFormats.h"

namespace orvik {

class TForm1 : public Display, public ClockDisplay {
 public:
  explicit TForm1(FormControls& controls);

  // Runs a handler and shows anything it throws in the general error
  // report, so that no exception crosses the toolkit's event loop.
  void Run(void (TForm1::*handler)());

  void FormCreate();
  void FormPaint();
  void SetCOM1Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Timer1Timer();
  void FormClose();
  // The user changed the regional settings: the clock line takes the new
  // formats from its next tick. Only Windows tells a running program so.
  void RegionalSettingsChanged();

  // Display operations.
  void SetStatusPanel(int panel, const std::string& text) override;
  void ClearReplyArea() override;
  void AddReplyLine(const std::string& text) override;
  void ErrorReport(const std::string& text) override;

  // Written by "Set COM...": the port number that the stored name holds.
  std::int32_t PortNumber = 0;

 private:
  void GeneralErrorReport(const std::string& message);
  bool StoredNameHoldsPortNumber() const;

  FormControls& controls_;
  // The locale's formats are read at start, and again only when the
  // system says that they changed.
  LocaleFormats Locale;
  ClockTexts Clock;
  // What the last "Set COM..." left of the stored name, until "Ok" stores
  // a new one.
  std::optional<std::string> LeftBySetCom;
};

// The title of the general error report: the program file's name without
// folder and extension, its first letter upper case and the rest lower case
// ("Setorvik" for /usr/bin/setorvik or C:\Tools\SETORVIK.EXE).
std::string ApplicationTitle(const std::string& programPath);

}  // namespace orvik
