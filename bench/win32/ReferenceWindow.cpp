/* The start-up benchmark's yardstick: Form1 written by hand on the Win32
 * calls alone, with the same controls in the same places (the one table of
 * them, app/FormLayout.h), the same texts (app/FormTexts.h, converted from
 * CP1251 by the system), the same menu, fonts and one-second timer, and
 * nothing else: no program logic, no station link. setorvik.exe is
 * measured against it, so that what the controls themselves cost under a
 * system (under wine the edit control and the combo box cost more than a
 * bare window does) is not counted against the program. */

#include <windows.h>

#include "app/FormLayout.h"
#include "app/FormTexts.h"

using orvik::layout::Control;
using orvik::layout::kClientHeight;
using orvik::layout::kClientWidth;
using orvik::layout::kStatusBarHeight;
using orvik::layout::kStatusPanelWidths;
using orvik::layout::Place;
using orvik::layout::PlaceOf;

#define FORM_STYLE (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN)
#define SET_COM_ITEM 1
#define TIMER_ID 1

static HWND memo, statusBar, statusPanels[3];

/* A text of the design in a buffer of 64 wide characters. */
static const wchar_t* Wide(const char* cp1251, wchar_t* buffer) {
  MultiByteToWideChar(1251, 0, cp1251, -1, buffer, 64);
  return buffer;
}

static HFONT MakeFont(int weight) {
  return CreateFontW(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"MS Sans Serif");
}

static HWND MakeControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle,
                        int left, int top, int width, int height, HFONT font) {
  HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, left, top, width, height,
                                 parent, NULL, GetModuleHandleW(NULL), NULL);
  SendMessageW(control, WM_SETFONT, (WPARAM)font, FALSE);
  return control;
}

/* The raised port box and the flat strip of the status bar. */
static LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    RECT edge;
    HDC dc = BeginPaint(panel, &paint);
    if (GetWindowLongPtrW(panel, GWLP_USERDATA)) {
      GetClientRect(panel, &edge);
      DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
    }
    EndPaint(panel, &paint);
    return 0;
  }
  if (message == WM_COMMAND) return SendMessageW(GetParent(panel), message, wParam, lParam);
  return DefWindowProcW(panel, message, wParam, lParam);
}

static HWND Panel(HWND parent, BOOL raised, int left, int top, int width, int height) {
  HWND panel = CreateWindowExW(0, L"TPanel", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, left, top,
                               width, height, parent, NULL, GetModuleHandleW(NULL), NULL);
  SetWindowLongPtrW(panel, GWLP_USERDATA, raised);
  return panel;
}

static void PlaceStatusBar(int width, int height) {
  int left = 0, right = 0, i;
  MoveWindow(statusBar, 0, height - kStatusBarHeight, width, kStatusBarHeight, TRUE);
  for (i = 0; i < 3; ++i) {
    right = i < 2 ? right + kStatusPanelWidths[i] : width;
    MoveWindow(statusPanels[i], left, 2, right - left, kStatusBarHeight - 2, TRUE);
    left = right + 2;
  }
}

static void CreateControls(HWND form, HFONT font, HFONT boldFont) {
  HWND box, combo;
  wchar_t text[64];
  int i;
  const Place memoPlace = PlaceOf(Control::Memo1), boxPlace = PlaceOf(Control::Panel1),
              comboPlace = PlaceOf(Control::ComboBox1), ok = PlaceOf(Control::Button1),
              read = PlaceOf(Control::Button3), set = PlaceOf(Control::Button2);
  memo = MakeControl(form, L"EDIT", L"",
                     WS_TABSTOP | WS_VSCROLL | WS_CLIPSIBLINGS | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                     WS_EX_CLIENTEDGE, memoPlace.left, memoPlace.top, memoPlace.width, memoPlace.height, boldFont);
  statusBar = Panel(form, FALSE, 0, 0, 0, 0);
  box = Panel(form, TRUE, boxPlace.left, boxPlace.top, boxPlace.width, boxPlace.height);
  /* A combo box is made as tall as its dropped list. */
  combo = MakeControl(box, L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
                      comboPlace.left, comboPlace.top, comboPlace.width, 200, font);
  MakeControl(box, L"BUTTON", Wide(orvik::texts::CaptionOf(Control::Button1), text), WS_TABSTOP | BS_PUSHBUTTON, 0,
              ok.left, ok.top, ok.width, ok.height, font);
  MakeControl(form, L"BUTTON", Wide(orvik::texts::CaptionOf(Control::Button3), text), WS_TABSTOP | BS_PUSHBUTTON, 0,
              read.left, read.top, read.width, read.height, boldFont);
  MakeControl(form, L"BUTTON", Wide(orvik::texts::CaptionOf(Control::Button2), text), WS_TABSTOP | BS_PUSHBUTTON, 0,
              set.left, set.top, set.width, set.height, boldFont);
  SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  for (i = 0; i < 3; ++i)
    statusPanels[i] = MakeControl(statusBar, L"STATIC", L"",
                                  SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_SUNKEN | SS_CENTERIMAGE, 0, 0, 0, 0, 0, font);
  SetWindowTextW(statusPanels[0], L"COM?");
  PlaceStatusBar(kClientWidth, kClientHeight);
  for (const char* item : orvik::texts::kComboBox1Items) SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)Wide(item, text));
  SetWindowTextW(combo, Wide(orvik::texts::kComboBox1Text, text));
  SetFocus(memo);
}

static LRESULT CALLBACK FormProc(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(form, &paint);
      EndPaint(form, &paint);
      HideCaret(memo);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      if ((HWND)lParam != memo) break;
      SetTextColor((HDC)wParam, RGB(0, 255, 255));
      SetBkColor((HDC)wParam, RGB(0, 0, 0));
      return (LRESULT)GetStockObject(BLACK_BRUSH);
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED && statusBar) PlaceStatusBar(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_TIMER: {
      /* The clock line: time, date. */
      wchar_t line[64];
      int length = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, NULL, NULL, line, 32);
      if (length > 0) {
        line[length - 1] = L' ';
        GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, NULL, NULL, line + length, 64 - length);
      }
      SetWindowTextW(statusPanels[2], line);
      return 0;
    }
    case WM_DESTROY:
      KillTimer(form, TIMER_ID);
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcW(form, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  WNDCLASSEXW formClass, panelClass;
  HMENU menu = CreateMenu(), com = CreatePopupMenu();
  RECT frame = {0, 0, kClientWidth, kClientHeight}, work;
  HFONT font = MakeFont(FW_NORMAL), boldFont = MakeFont(FW_BOLD);
  HWND form;
  MSG message;
  wchar_t text[64];
  int width, height;
  (void)previous;
  (void)commandLine;

  ZeroMemory(&formClass, sizeof formClass);
  formClass.cbSize = sizeof formClass;
  formClass.lpfnWndProc = FormProc;
  formClass.hInstance = instance;
  formClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  formClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  formClass.lpszClassName = L"TForm1";
  RegisterClassExW(&formClass);
  ZeroMemory(&panelClass, sizeof panelClass);
  panelClass.cbSize = sizeof panelClass;
  panelClass.lpfnWndProc = PanelProc;
  panelClass.hInstance = instance;
  panelClass.hCursor = formClass.hCursor;
  panelClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  panelClass.lpszClassName = L"TPanel";
  RegisterClassExW(&panelClass);

  AppendMenuW(com, MF_STRING, SET_COM_ITEM, Wide(orvik::texts::kSetCOM1Caption, text));
  AppendMenuW(menu, MF_POPUP, (UINT_PTR)com, Wide(orvik::texts::kCOM1Caption, text));
  AdjustWindowRectEx(&frame, FORM_STYLE, TRUE, 0);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  width = frame.right - frame.left;
  height = frame.bottom - frame.top;
  form = CreateWindowExW(0, L"TForm1", Wide(orvik::texts::kFormCaption, text), FORM_STYLE,
                         work.left + (work.right - work.left - width) / 2,
                         work.top + (work.bottom - work.top - height) / 2, width, height, NULL, menu, instance, NULL);
  CreateControls(form, font, boldFont);
  SetTimer(form, TIMER_ID, (UINT)orvik::texts::kTimer1Interval.count(), NULL);
  ShowWindow(form, show);
  UpdateWindow(form);
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DeleteObject(font);
  DeleteObject(boldFont);
  return (int)message.wParam;
}
