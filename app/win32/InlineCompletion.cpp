#include "app/win32/InlineCompletion.h"

#include <string>

namespace orvik {

namespace {

// The field's own window procedure, kept on the field while it is
// subclassed.
constexpr wchar_t kFieldProcedure[] = L"OrvikCompletionFieldProc";

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Completes what the field holds when the caret stands at its end with
// nothing selected, as it does after a character typed at the end.
void Complete(HWND field, HWND comboBox) {
  const std::wstring typed = TextOf(field);
  DWORD start = 0, end = 0;
  SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (typed.empty() || start != end || end != typed.size()) return;
  const LRESULT entry =
      SendMessageW(comboBox, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(typed.c_str()));
  if (entry == CB_ERR) return;
  std::wstring found(static_cast<std::size_t>(SendMessageW(comboBox, CB_GETLBTEXTLEN, entry, 0)) + 1, L'\0');
  found.resize(
      static_cast<std::size_t>(SendMessageW(comboBox, CB_GETLBTEXT, entry, reinterpret_cast<LPARAM>(found.data()))));
  if (found.size() <= typed.size()) return;
  SetWindowTextW(field, (typed + found.substr(typed.size())).c_str());
  SendMessageW(field, EM_SETSEL, typed.size(), found.size());
}

LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto own = reinterpret_cast<WNDPROC>(GetPropW(field, kFieldProcedure));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    RemovePropW(field, kFieldProcedure);
  }
  const LRESULT result = CallWindowProcW(own, field, message, wParam, lParam);
  if (message == WM_CHAR && wParam >= L' ' && wParam != 0x7F) Complete(field, GetParent(field));
  return result;
}

}  // namespace

// The field is the list's own edit control, its child.
void CompleteInline(HWND comboBox) {
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  if (!GetComboBoxInfo(comboBox, &parts) || !parts.hwndItem) return;
  SetPropW(parts.hwndItem, kFieldProcedure, reinterpret_cast<HANDLE>(GetWindowLongPtrW(parts.hwndItem, GWLP_WNDPROC)));
  SetWindowLongPtrW(parts.hwndItem, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FieldProc));
}

}  // namespace orvik
