#include "tests/win32/MessageBoxCatcher.h"

#include <string_view>

#include "text/WideTextWin32.h"

namespace orvik::testing {

namespace {

// The one catcher of this thread: a timer's callback has no room for more.
MessageBoxCatcher* active = nullptr;

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  if (ClassOf(window) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// A message box is a dialog of static controls (its icon, its text) and
// buttons; their identifiers differ between Windows versions, their kinds
// do not.
ShownBox Read(HWND box) {
  ShownBox shown{WideToUtf8(TextOf(box)), "", BoxIcon::None, 0};
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::wstring kind = ClassOf(child);
    if (_wcsicmp(kind.c_str(), L"Button") == 0 && IsWindowVisible(child)) ++shown.buttonCount;
    if (_wcsicmp(kind.c_str(), L"Static") != 0) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
      if (icon)
        shown.icon = icon == LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_HAND)) ? BoxIcon::Stop : BoxIcon::Other;
    } else if (const std::wstring text = TextOf(child); !text.empty()) {
      shown.text = WideToUtf8(text);
    }
  }
  return shown;
}

}  // namespace

MessageBoxCatcher::MessageBoxCatcher(int holdMs) : timer_(SetTimer(nullptr, 0, 10, Look)), holdMs_(holdMs) {
  active = this;
}

MessageBoxCatcher::~MessageBoxCatcher() {
  KillTimer(nullptr, timer_);
  active = nullptr;
}

void CALLBACK MessageBoxCatcher::Look(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
  if (box && active) active->Catch(box);
}

void MessageBoxCatcher::Catch(HWND box) {
  if (box == dismissed_) return;  // its OK is pressed; it goes at once
  const ULONGLONG now = GetTickCount64();
  if (box != current_) {
    current_ = box;
    seenAt_ = now;
    boxes.push_back(Read(box));
  }
  if (now - seenAt_ >= static_cast<ULONGLONG>(holdMs_)) {
    dismissed_ = box;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  }
}

}  // namespace orvik::testing
