#pragma once
// Watches for the message boxes that the window opens, records each one
// and presses its OK button after holding it open for a while, as a user
// reading it would. It looks from a timer of the test's own thread, which
// the box's modal loop runs like any other, so it sees exactly the boxes
// of the window under test.

#include <windows.h>

#include <string>
#include <vector>

namespace orvik::testing {

enum class BoxIcon { None, Stop, Other };

struct ShownBox {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  BoxIcon icon;
  int buttonCount;
};

class MessageBoxCatcher {
 public:
  explicit MessageBoxCatcher(int holdMs = 0);
  ~MessageBoxCatcher();
  MessageBoxCatcher(const MessageBoxCatcher&) = delete;
  MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

  std::vector<ShownBox> boxes;

 private:
  static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD);
  void Catch(HWND box);

  UINT_PTR timer_;
  int holdMs_;
  HWND current_ = nullptr;
  HWND dismissed_ = nullptr;
  ULONGLONG seenAt_ = 0;
};

}  // namespace orvik::testing
