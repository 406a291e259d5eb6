#pragma once
// Form1 on Qt Widgets: the window, its controls, the menu and the
// one-second timer, under the names they carry in the design. It builds
// them and routes each of their events to TForm1's handlers; TForm1 decides
// everything and reaches the widgets through FormControls.

#include <QMainWindow>

#include "app/FormControls.h"
#include "app/FormLayout.h"
#include "app/orvikclock.h"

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

class QtForm : public QMainWindow, private FormControls {
  Q_OBJECT

 public:
  explicit QtForm(QWidget* parent = nullptr);

  // The controls. They are public so that tests can drive the window as a
  // user would.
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

  TForm1 Form1;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Runs one of TForm1's handlers; a signal meanwhile does not wait for it
  // (SignalClose.h).
  void Route(void (TForm1::*handler)());
  // The control that the design's tables name so.
  QWidget* WidgetOf(layout::Control control) const;
  QSize DesignSize() const;
  void KeepDesignSizeWhenNormal();

  bool designSizeDue_ = false;  // a return to the design's size is on its way

  void SetPanelText(int panel, const std::string& text) override;
  void ClearMemo() override;
  void AppendMemoLine(const std::string& line) override;
  void HideMemoCaret() override;
  void ShowPanel1() override;
  void HidePanel1() override;
  std::string ComboBoxText() override;
  void SetComboBoxText(const std::string& text) override;
  int ComboBoxItemIndex() override;
  int ComboBoxItemCount() override;
  void SetComboBoxItemIndex(int index) override;
  void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
  std::string ProgramPath() override;
};

}  // namespace orvik
