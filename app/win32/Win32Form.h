#pragma once
// Form1 on native Win32 controls: the window, its controls, the main menu
// and the one-second timer, under the names they carry in the design. It
// builds them and routes each of their events to TForm1's handlers; TForm1
// decides everything and reaches the controls through FormControls.
//
// Texts stay CP1251 inside the program; they reach Windows through the
// wide-character calls after the explicit conversion of text/WideTextWin32.h,
// so the window reads right whatever the system's own code page is.

#include <windows.h>

#include <array>

#include "app/FormControls.h"
#include "app/FormLayout.h"
#include "app/orvikclock.h"

namespace orvik {

class Win32Form : private FormControls {
 public:
  // Creates the window centred on the screen with the timer running, runs
  // FormCreate, and shows it with the reply area holding the focus. The
  // window classes are registered on the first call.
  Win32Form();
  ~Win32Form() override;
  Win32Form(const Win32Form&) = delete;
  Win32Form& operator=(const Win32Form&) = delete;

  // Tab and Shift+Tab move the focus through the controls in the design's
  // tab order. Called by the message loop before a message is dispatched;
  // true when the message was such a key and has been handled.
  bool HandleTabKey(const MSG& message);

  // The window and the controls. They are public so that tests can drive
  // the window as a user would.
  HWND Handle = nullptr;
  HMENU MainMenu1 = nullptr;
  HMENU COM1 = nullptr;
  HWND Memo1 = nullptr;
  HWND StatusBar1 = nullptr;
  std::array<HWND, 3> StatusPanels{};
  HWND Panel1 = nullptr;
  HWND ComboBox1 = nullptr;
  HWND Button1 = nullptr;
  HWND Button3 = nullptr;
  HWND Button2 = nullptr;

  // Command and timer identifiers, as WM_COMMAND and WM_TIMER carry them.
  static constexpr UINT SetCOM1 = 201;
  static constexpr UINT_PTR Timer1 = 1;

  TForm1 Form1;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnActivate(WPARAM wParam);
  void CreateControls();
  void PlaceStatusBar(int clientWidth, int clientHeight);
  void MoveFocus(HWND from, bool backwards);
  // The control that the design's tables name so.
  HWND ControlOf(layout::Control control) const;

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

  HFONT font_ = nullptr;
  HFONT boldFont_ = nullptr;
  // The control that had the focus when the window was last deactivated;
  // it gets the focus back when the window is activated again.
  HWND focused_ = nullptr;
};

}  // namespace orvik
