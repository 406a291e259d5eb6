#include "app/win32/Win32Form.h"

#include <string>
#include <string_view>

#include "app/FormLayout.h"
#include "app/FormTexts.h"
#include "app/win32/InlineCompletion.h"
#include "app/win32/Panel.h"
#include "text/WideTextWin32.h"

namespace orvik {

namespace {

constexpr wchar_t kClassName[] = L"TForm1";
using layout::Control;
using layout::kClientHeight;
using layout::kClientWidth;
using layout::kStatusBarHeight;
using layout::Place;
using layout::PlaceOf;

constexpr int kComboBoxDropDownCount = 8;
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
constexpr COLORREF kMemoText = RGB(0, 255, 255);  // aqua

// Control identifiers, as WM_COMMAND names the sender.
enum ControlId : int { kMemo1 = 101, kStatusBar1, kPanel1, kComboBox1, kButton1, kButton2, kButton3 };

// The design's font: "MS Sans Serif", 11 pixels. It asks for the Cyrillic
// character set, which every text of the program is written in, so that
// the weekday names and the station's replies read right on a system whose
// own "MS Sans Serif" has no Cyrillic letters: the font mapper then picks a
// sans face that has them.
HFONT MakeFont(int weight) {
  return CreateFontW(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"MS Sans Serif");
}

HMENU MenuId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

HWND CreateControl(Place place, HWND parent, int id, const wchar_t* className, const wchar_t* text, DWORD style,
                   DWORD exStyle, HFONT font) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  const HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                                       place.width, place.height, parent, MenuId(id), instance, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

// A push button of the design, with its caption.
HWND CreateButton(Control button, HWND parent, int id, HFONT font) {
  return CreateControl(PlaceOf(button), parent, id, L"BUTTON", Cp1251ToWide(texts::CaptionOf(button)).c_str(),
                       WS_TABSTOP | BS_PUSHBUTTON, 0, font);
}

std::string WindowTextCp1251(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return WideToCp1251(text);
}

void RegisterFormClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW formClass{};
  if (GetClassInfoExW(instance, kClassName, &formClass)) return;
  formClass.cbSize = sizeof formClass;
  formClass.lpfnWndProc = procedure;
  formClass.hInstance = instance;
  formClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  formClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  formClass.lpszClassName = kClassName;
  RegisterClassExW(&formClass);
}

}  // namespace

Win32Form::Win32Form() : Form1(*this), font_(MakeFont(FW_NORMAL)), boldFont_(MakeFont(FW_BOLD)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterFormClass(instance, WindowProc);

  MainMenu1 = CreateMenu();
  COM1 = CreatePopupMenu();
  AppendMenuW(COM1, MF_STRING, SetCOM1, Cp1251ToWide(texts::kSetCOM1Caption).c_str());
  AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(COM1), Cp1251ToWide(texts::kCOM1Caption).c_str());

  // Centred in the screen's work area, with the client area exactly the
  // design's. A menu bar that wraps would be taller than the one line the
  // frame is reckoned with; then the window grows by the difference.
  RECT frame{0, 0, kClientWidth, kClientHeight}, work;
  AdjustWindowRectEx(&frame, kFormStyle, TRUE, 0);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  CreateWindowExW(0, kClassName, Cp1251ToWide(texts::kFormCaption).c_str(), kFormStyle,
                  work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2,
                  width, height, nullptr, MainMenu1, instance, this);
  RECT client;
  GetClientRect(Handle, &client);
  if (client.right != kClientWidth || client.bottom != kClientHeight)
    SetWindowPos(Handle, nullptr, 0, 0, width + kClientWidth - client.right, height + kClientHeight - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  CreateControls();
  focused_ = Memo1;
  SetTimer(Handle, Timer1, static_cast<UINT>(texts::kTimer1Interval.count()), nullptr);
  Form1.Run(&TForm1::FormCreate);
}

Win32Form::~Win32Form() {
  if (Handle) DestroyWindow(Handle);
  DeleteObject(font_);
  DeleteObject(boldFont_);
}

void Win32Form::CreateControls() {
  // In the order the user meets them.
  Memo1 = CreateControl(PlaceOf(Control::Memo1), Handle, kMemo1, L"EDIT", L"",
                        WS_TABSTOP | WS_VSCROLL | WS_CLIPSIBLINGS | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                        WS_EX_CLIENTEDGE, boldFont_);
  StatusBar1 = CreatePanel(Handle, kStatusBar1, Bevel::None, 0, 0, 0, 0);
  const Place panel = PlaceOf(Control::Panel1);
  Panel1 = CreatePanel(Handle, kPanel1, Bevel::Raised, panel.left, panel.top, panel.width, panel.height);
  const Place combo = PlaceOf(Control::ComboBox1);
  ComboBox1 = CreateControl(combo, Panel1, kComboBox1, L"COMBOBOX", L"",
                            WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, font_);
  Button1 = CreateButton(Control::Button1, Panel1, kButton1, font_);
  Button3 = CreateButton(Control::Button3, Handle, kButton3, boldFont_);
  Button2 = CreateButton(Control::Button2, Handle, kButton2, boldFont_);
  // The port choice box lies over the middle of the reply area.
  SetWindowPos(Panel1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  for (HWND& statusPanel : StatusPanels)
    statusPanel = CreateControl({}, StatusBar1, 0, L"STATIC", L"",
                                SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_SUNKEN | SS_CENTERIMAGE, 0, font_);
  PlaceStatusBar(kClientWidth, kClientHeight);

  for (const char* item : texts::kComboBox1Items)
    SendMessageW(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Cp1251ToWide(item).c_str()));
  SetWindowTextW(ComboBox1, Cp1251ToWide(texts::kComboBox1Text).c_str());
  // The list's closed height follows from its font: the design's height is
  // made by setting its field's. How much the list adds to the field is
  // the system's; one trial shows it.
  const auto trial = SendMessageW(ComboBox1, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  SendMessageW(ComboBox1, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), trial);
  RECT closed;
  GetWindowRect(ComboBox1, &closed);
  SendMessageW(ComboBox1, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
               trial + combo.height - (closed.bottom - closed.top));
  // Open, it shows eight entries.
  const auto itemHeight = static_cast<int>(SendMessageW(ComboBox1, CB_GETITEMHEIGHT, 0, 0));
  SetWindowPos(ComboBox1, nullptr, 0, 0, combo.width, combo.height + kComboBoxDropDownCount * itemHeight + 2,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CompleteInline(ComboBox1);
}

// The status bar along the bottom edge, full width, of a client area of
// this size; the other controls keep their places. Its panels, 50, 100
// and the rest wide, each end 2 pixels before the next, below a border of
// 2 pixels: the common status bar's look, built of static controls.
void Win32Form::PlaceStatusBar(int clientWidth, int clientHeight) {
  const Place bar = layout::StatusBarPlace(clientWidth, clientHeight);
  MoveWindow(StatusBar1, bar.left, bar.top, bar.width, bar.height, TRUE);
  int left = 0, right = 0;
  for (std::size_t i = 0; i < StatusPanels.size(); ++i) {
    right = i < layout::kStatusPanelWidths.size() ? right + layout::kStatusPanelWidths[i] : bar.width;
    MoveWindow(StatusPanels[i], left, 2, right - left, bar.height - 2, TRUE);
    left = right + 2;
  }
}

HWND Win32Form::ControlOf(layout::Control control) const {
  switch (control) {
    case Control::Memo1: return Memo1;
    case Control::Panel1: return Panel1;
    case Control::ComboBox1: return ComboBox1;
    case Control::Button1: return Button1;
    case Control::Button3: return Button3;
    case Control::Button2: return Button2;
  }
  return nullptr;
}

bool Win32Form::HandleTabKey(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
  if (message.hwnd != Handle && !IsChild(Handle, message.hwnd)) return false;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  MoveFocus(GetFocus(), GetKeyState(VK_SHIFT) < 0);
  return true;
}

// The design's tab order (FormTexts.h). Windows would take it from the
// order in which the controls lie over each other, which the port box over
// the reply area contradicts; so it is kept here, and controls that are
// hidden or disabled are passed.
void Win32Form::MoveFocus(HWND from, bool backwards) {
  std::array<HWND, texts::kTabOrder.size()> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = ControlOf(texts::kTabOrder[i]);
  const int count = static_cast<int>(order.size());
  int current = backwards ? 0 : count - 1;  // with no control focused, the first or the last
  for (int i = 0; i < count; ++i)
    if (from && (order[i] == from || IsChild(order[i], from))) current = i;
  for (int step = 1; step <= count; ++step) {
    const HWND next = order[(current + (backwards ? count - step : step)) % count];
    if (IsWindowVisible(next) && IsWindowEnabled(next)) {
      SetFocus(next);
      return;
    }
  }
}

LRESULT CALLBACK Win32Form::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->Handle = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form) return DefWindowProcW(window, message, wParam, lParam);
  return form->OnMessage(message, wParam, lParam);
}

LRESULT Win32Form::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(Handle, &paint);
      EndPaint(Handle, &paint);
      Form1.Run(&TForm1::FormPaint);
      return 0;
    }
    case WM_CTLCOLORSTATIC:  // a read-only edit control asks with this one
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(lParam) != Memo1) break;
      SetTextColor(reinterpret_cast<HDC>(wParam), kMemoText);
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
    case WM_COMMAND: OnCommand(wParam, lParam); return 0;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED && StatusBar1) PlaceStatusBar(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_TIMER:
      if (wParam == Timer1) Form1.Run(&TForm1::Timer1Timer);
      return 0;
    case WM_SETTINGCHANGE:
      if (lParam && std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"intl")
        Form1.Run(&TForm1::RegionalSettingsChanged);
      break;
    case WM_ACTIVATE: OnActivate(wParam); return 0;
    case WM_CLOSE:
      Form1.Run(&TForm1::FormClose);
      DestroyWindow(Handle);
      return 0;
    case WM_DESTROY:
      KillTimer(Handle, Timer1);
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      const HWND window = Handle;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      Handle = nullptr;
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default: break;
  }
  return DefWindowProcW(Handle, message, wParam, lParam);
}

void Win32Form::OnCommand(WPARAM wParam, LPARAM lParam) {
  const auto sender = reinterpret_cast<HWND>(lParam);
  const WORD code = HIWORD(wParam);
  if (!sender && code == 0 && LOWORD(wParam) == SetCOM1) Form1.Run(&TForm1::SetCOM1Click);
  if (!sender || (code != BN_CLICKED && code != EN_CHANGE)) return;
  if (sender == Button1) Form1.Run(&TForm1::Button1Click);
  if (sender == Button2) Form1.Run(&TForm1::Button2Click);
  if (sender == Button3) Form1.Run(&TForm1::Button3Click);
  if (sender == Memo1 && code == EN_CHANGE) Form1.Run(&TForm1::FormPaint);
}

// A window of its own keeps the control that had the focus while another
// window was active, as a dialog does; at the first activation that is the
// reply area.
void Win32Form::OnActivate(WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    const HWND focus = GetFocus();
    if (focus && IsChild(Handle, focus)) focused_ = focus;
  } else if (!HIWORD(wParam)) {  // not while minimized
    SetFocus(focused_ && IsWindowVisible(focused_) ? focused_ : Handle);
  }
}

void Win32Form::SetPanelText(int panel, const std::string& text) {
  SetWindowTextW(StatusPanels[panel], Cp1251ToWide(text).c_str());
}

// Both go through the selection, not WM_SETTEXT: a multi-line edit control
// tells its parent of a change (EN_CHANGE, which runs FormPaint) only then.
void Win32Form::ClearMemo() {
  SendMessageW(Memo1, EM_SETSEL, 0, -1);
  SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

void Win32Form::AppendMemoLine(const std::string& line) {
  const std::wstring wide = Cp1251ToWide(line) + L"\r\n";
  const auto end = static_cast<WPARAM>(GetWindowTextLengthW(Memo1));
  SendMessageW(Memo1, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32Form::HideMemoCaret() { HideCaret(Memo1); }

void Win32Form::ShowPanel1() { ShowWindow(Panel1, SW_SHOW); }

// A hidden control keeps the keyboard focus unless it is moved: it goes
// on to the next control, "Ok" giving it to "Set current Time ".
void Win32Form::HidePanel1() {
  const HWND focus = GetFocus();
  const bool focusInside = focus && IsChild(Panel1, focus);
  ShowWindow(Panel1, SW_HIDE);
  if (focusInside) MoveFocus(focus, false);
}

std::string Win32Form::ComboBoxText() { return WindowTextCp1251(ComboBox1); }

void Win32Form::SetComboBoxText(const std::string& text) { SetWindowTextW(ComboBox1, Cp1251ToWide(text).c_str()); }

int Win32Form::ComboBoxItemIndex() { return static_cast<int>(SendMessageW(ComboBox1, CB_GETCURSEL, 0, 0)); }

int Win32Form::ComboBoxItemCount() { return static_cast<int>(SendMessageW(ComboBox1, CB_GETCOUNT, 0, 0)); }

// An index outside the list (-1 among them) removes the selection and
// empties the text field.
void Win32Form::SetComboBoxItemIndex(int index) {
  SendMessageW(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32Form::ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
  MessageBoxW(Handle, Cp1251ToWide(text).c_str(), Cp1251ToWide(caption).c_str(),
              MB_OK | (icon == MessageIcon::Stop ? MB_ICONSTOP : 0));
}

std::string Win32Form::ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return WideToUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace orvik
