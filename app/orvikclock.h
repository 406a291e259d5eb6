#pragma once
// The main window: every control, the menu and the one-second timer; the
// routing of each user action to the station link and each tick to the
// clock line; and the display operations those two use.

#include <QMainWindow>
#include <cstdint>

#include "app/Display.h"
#include "clock/ClockLine.h"
#include "platform/LocaleFormats.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;

namespace orvik {

class TForm1 : public QMainWindow, public Display {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // The controls, under the names they carry in the design. They are public
  // so that tests can drive the window as a user would.
  QMenuBar* MainMenu1;
  QMenu* COM1;
  QAction* SetCOM1;
  QPlainTextEdit* Memo1;
  QStatusBar* StatusBar1;
  QLabel* StatusPanels[3];
  QFrame* Panel1;
  QComboBox* ComboBox1;
  QPushButton* Button1;
  QPushButton* Button3;
  QPushButton* Button2;
  QTimer* Timer1;

  // Written by "Set COM...": the port number that the stored name holds.
  std::int32_t PortNumber = 0;

  // Display operations.
  void SetStatusPanel(int panel, const std::string& text) override;
  void ClearReplyArea() override;
  void AddReplyLine(const std::string& text) override;
  void ErrorReport(const std::string& text) override;

  // The title that the general error report carries: the program file's
  // name without folder and extension, its first letter upper case and the
  // rest lower case ("Setorvik" for setorvik).
  static QString ApplicationTitle();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormPaint();
  void SetCOM1Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Timer1Timer();
  void FormClose();

  // Runs a handler and reports anything it throws in the general error
  // report, so that no exception crosses Qt's event loop.
  void RunHandler(void (TForm1::*handler)());
  void GeneralErrorReport(const std::string& message);

  // The locale's formats are read once: on this platform a running
  // process's locale settings do not change.
  LocaleFormats Locale;
  ClockTexts Clock;
};

}  // namespace orvik
