#include "app/orvikclock.h"

#include <cctype>
#include <exception>
#include <optional>

#include "station/Messages.h"
#include "station/OpenComPort.h"
#include "station/ReplyLines.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "text/Cp1251.h"
#include "text/StrToInt.h"

namespace orvik {

TForm1::TForm1(FormControls& controls) : controls_(controls) {}

void TForm1::Run(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    GeneralErrorReport(error.what());
  }
}

void TForm1::FormCreate() {
  controls_.ClearMemo();
  ComName = kNoPortText;
  SetStatusPanel(0, ComName);
}

// Keeps the reply area free of a text caret: it holds the focus at start
// but is only ever written by the program.
void TForm1::FormPaint() { controls_.HideMemoCaret(); }

namespace {

bool IsInteger(const std::string& text) {
  try {
    StrToInt(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

// "COM" (any letter case) and a number as the conversion reads it, or one
// of the two names that this road itself leaves behind: the no-port text
// before any "Ok", and what an earlier "Set COM..." left of the name. Those
// keep the conversion and its error report; any other name would only be
// cut shorter at every click, and could never show the box again.
bool TForm1::StoredNameHoldsPortNumber() const {
  if (ComName == kNoPortText.view() || (LeftBySetCom && ComName == *LeftBySetCom)) return true;
  if (ComName.size() < 3) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(ComName[i])) != "COM"[i]) return false;
  return IsInteger(ComName.substr(3));
}

void TForm1::SetCOM1Click() {
  // A name that holds no port number (a device path, a network name,
  // \\.\COM5) is offered again as it stands, for the user to keep or change.
  if (!StoredNameHoldsPortNumber()) {
    if (controls_.ComboBoxItemIndex() != -1) controls_.SetComboBoxItemIndex(-1);
    controls_.SetComboBoxText(ComName);
    controls_.ShowPanel1();
    return;
  }
  ComName.erase(0, 3);
  LeftBySetCom = ComName;
  PortNumber = StrToInt(ComName);  // a remainder that is no number ends here, reported by Run
  const int count = controls_.ComboBoxItemCount();
  const int entry = PortNumber >= 1 && PortNumber <= count ? PortNumber - 1 : -1;
  if (entry != controls_.ComboBoxItemIndex()) controls_.SetComboBoxItemIndex(entry);
  controls_.ShowPanel1();
}

void TForm1::Button1Click() {
  controls_.HidePanel1();
  ComName = controls_.ComboBoxText();
  LeftBySetCom.reset();
  OpenComPort(*this);
}

void TForm1::Button2Click() { SetTimeExchange(*this); }

void TForm1::Button3Click() { ReadTimeExchange(*this); }

void TForm1::Timer1Timer() { RefreshClockLine(Clock, Locale, *this); }

void TForm1::FormClose() { CloseComPort(); }

void TForm1::RegionalSettingsChanged() { Locale = LocaleFormats(); }

void TForm1::SetStatusPanel(int panel, const std::string& text) { controls_.SetPanelText(panel, text); }

void TForm1::ClearReplyArea() { controls_.ClearMemo(); }

void TForm1::AddReplyLine(const std::string& text) {
  for (const std::string& line : ReplyLines(text)) controls_.AppendMemoLine(line);
}

void TForm1::ErrorReport(const std::string& text) { controls_.ShowMessageBox("Error", text, MessageIcon::None); }

void TForm1::GeneralErrorReport(const std::string& message) {
  controls_.ShowMessageBox(Utf8ToCp1251(ApplicationTitle(controls_.ProgramPath())), message + ".", MessageIcon::Stop);
}

std::string ApplicationTitle(const std::string& programPath) {
  const std::size_t folder = programPath.find_last_of("/\\");
  std::string name = folder == std::string::npos ? programPath : programPath.substr(folder + 1);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

}  // namespace orvik
