#pragma once
// What TForm1's handlers ask of the controls, whatever toolkit draws them.
// Each toolkit's window implements this over its own widgets and does no
// more than that; every decision stays in TForm1. Texts are CP1251.

#include <string>

namespace orvik {

enum class MessageIcon { None, Stop };

class FormControls {
 public:
  virtual ~FormControls() = default;

  // StatusBar1: replaces the text of panel 0, 1 or 2.
  virtual void SetPanelText(int panel, const std::string& text) = 0;

  // Memo1, the reply area: empty it, or append one line (holding no line
  // break) as its new last line.
  virtual void ClearMemo() = 0;
  virtual void AppendMemoLine(const std::string& line) = 0;
  virtual void HideMemoCaret() = 0;

  // Panel1, the port choice box.
  virtual void ShowPanel1() = 0;
  virtual void HidePanel1() = 0;

  // ComboBox1: its text field, and its selected entry (-1 for none).
  virtual std::string ComboBoxText() = 0;
  virtual void SetComboBoxText(const std::string& text) = 0;
  virtual int ComboBoxItemIndex() = 0;
  virtual int ComboBoxItemCount() = 0;
  virtual void SetComboBoxItemIndex(int index) = 0;

  // A modal message box owned by the application, with one OK button;
  // returns when the user has dismissed it.
  virtual void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) = 0;

  // The program file's path, as the system gives it (UTF-8).
  virtual std::string ProgramPath() = 0;
};

}  // namespace orvik
