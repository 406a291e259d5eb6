// The Win32 window under wine, on real controls, driven as a user drives
// it: keys go in through the system's input queue, buttons are clicked,
// and message boxes are read off the screen and dismissed with OK.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/FormLayout.h"
#include "app/FormTexts.h"
#include "app/win32/MessageLoop.h"
#include "app/win32/Win32Form.h"
#include "station/SharedState.h"
#include "tests/support/Simulator.h"
#include "tests/support/WindowCases.h"
#include "tests/win32/MessageBoxCatcher.h"
#include "text/Cp1251.h"
#include "text/WideTextWin32.h"

namespace orvik {
namespace {

using testing::BoxIcon;
using testing::MessageBoxCatcher;
using testing::Simulator;

// A port name that no device of the prefix answers to.
constexpr char kMissingPort[] = "COM199";

std::string TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return WideToUtf8(text);
}

// A text of the design (CP1251) as the screen shows it (UTF-8).
std::string Shown(const char* cp1251) { return Cp1251ToUtf8(cp1251); }

// Where a control lies in its parent's client area: left, top, width, height.
std::vector<int> PlaceOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

void Key(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    form = std::make_unique<Win32Form>();
    Show();
  }
  void TearDown() override {
    if (form && form->Handle) SendMessageW(form->Handle, WM_CLOSE, 0, 0);
    form.reset();
    ResetSharedState();
  }

  // As the entry shows the window; then lets it paint and take the focus.
  // A tick of the clock that falls due meanwhile (the window may have taken
  // more than its first second to appear on a busy machine) waits for the
  // test's own pumping, so that every test starts from the window as it
  // was before its first tick.
  void Show() {
    ShowWindow(form->Handle, SW_SHOWNORMAL);
    UpdateWindow(form->Handle);
    PumpUntil([] { return false; }, 100, Ticks::Wait);
  }

  enum class Ticks { Handle, Wait };

  // Handles the window's messages as the program's loop does, for a while
  // or until the condition holds; whether it came to hold.
  bool PumpUntil(const std::function<bool()>& done, int waitMs, Ticks ticks = Ticks::Handle) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMs);
    // A due tick is made into a WM_TIMER message only for a look at the
    // queue whose range holds WM_TIMER.
    const auto next = [&](MSG& message) {
      if (ticks == Ticks::Handle) return PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE;
      return PeekMessageW(&message, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
             PeekMessageW(&message, nullptr, WM_TIMER + 1, 0xFFFFFFFF, PM_REMOVE);
    };
    for (;;) {
      MSG message;
      while (next(message)) {
        if (message.message == WM_QUIT) quit = true;
        else if (form) HandleMessage(*form, message);
      }
      if (done()) return true;
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 5)),
                                QS_ALLINPUT);
    }
  }
  void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
  }

  // Keys pressed on the keyboard, through the system's input queue.
  void Press(WORD key, bool shift = false) {
    if (shift) Key(VK_SHIFT, false);
    Key(key, false);
    Key(key, true);
    if (shift) Key(VK_SHIFT, true);
    Pump(30);
  }
  void Type(const std::wstring& text) {
    for (const wchar_t c : text) {
      INPUT input[2]{};
      for (INPUT& i : input) {
        i.type = INPUT_KEYBOARD;
        i.ki.wScan = c;
        i.ki.dwFlags = KEYEVENTF_UNICODE;
      }
      input[1].ki.dwFlags |= KEYEVENTF_KEYUP;
      SendInput(2, input, sizeof(INPUT));
      Pump(10);
    }
    Pump(30);
  }

  std::string Panel(int i) const { return TextOf(form->StatusPanels[i]); }
  std::string Memo() const { return TextOf(form->Memo1); }
  int Selected() const { return static_cast<int>(SendMessageW(form->ComboBox1, CB_GETCURSEL, 0, 0)); }
  bool PortBoxShown() const { return IsWindowVisible(form->Panel1) != FALSE; }

  void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
  // "Set COM..." in the menu: the menu sends its item's command.
  void SetCom() { SendMessageW(form->Handle, WM_COMMAND, MAKEWPARAM(Win32Form::SetCOM1, 0), 0); }
  // Types a name into the port box and presses "Ok".
  void ChoosePort(const std::string& name) {
    SetWindowTextW(form->ComboBox1, Utf8ToWide(name).c_str());
    Click(form->Button1);
  }

  // A new window in place of the one SetUp made, as a new start of the
  // program makes it.
  void Reopen() {
    form.reset();
    form = std::make_unique<Win32Form>();
    Show();
  }

  HWND ControlOf(layout::Control control) const {
    switch (control) {
      case layout::Control::Memo1: return form->Memo1;
      case layout::Control::Panel1: return form->Panel1;
      case layout::Control::ComboBox1: return form->ComboBox1;
      case layout::Control::Button1: return form->Button1;
      case layout::Control::Button3: return form->Button3;
      case layout::Control::Button2: return form->Button2;
    }
    return nullptr;
  }
  void ExpectControlsInTheirPlaces() const {
    for (const auto& c : layout::kControls) {
      const layout::Place p = c.place;
      EXPECT_EQ(PlaceOf(ControlOf(c.control)), (std::vector<int>{p.left, p.top, p.width, p.height})) << c.name;
    }
  }
  // Panels 50, 100 and the rest wide, each ending 2 pixels before the next.
  void ExpectStatusPanels(int barWidth) const {
    const std::vector<int> panels[] = {{0, 2, 50, 17}, {52, 2, 98, 17}, {152, 2, barWidth - 152, 17}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PlaceOf(form->StatusPanels[i]), panels[i]) << "panel " << i;
  }

  std::unique_ptr<Win32Form> form;
  bool quit = false;  // the window asked the program to end
};

TEST_F(Win32Window, StartsWithThePortBoxOpenAndNothingShown) {
  EXPECT_TRUE(PortBoxShown());
  EXPECT_EQ(Panel(0), "COM?");
  EXPECT_EQ(Panel(1), "");
  EXPECT_EQ(Panel(2), "");
  EXPECT_EQ(Memo(), "");
  EXPECT_EQ(GetFocus(), form->Memo1) << "the reply area holds the focus";
  EXPECT_EQ(TextOf(form->ComboBox1), Shown(texts::kComboBox1Text));
  EXPECT_EQ(Selected(), -1) << "no entry selected";
  EXPECT_EQ(ComName, "COM?");
  EXPECT_EQ(ComHandle, NoPortHandle);
}

TEST_F(Win32Window, LayoutAndCaptionsAreThoseOfTheDesign) {
  EXPECT_EQ(TextOf(form->Handle), Shown(texts::kFormCaption));
  RECT client, outer, work;
  GetClientRect(form->Handle, &client);
  EXPECT_EQ(client.right, 561);
  EXPECT_EQ(client.bottom, 269);
  const LONG style = GetWindowLongW(form->Handle, GWL_STYLE);
  for (const LONG bit : {WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) EXPECT_TRUE(style & bit) << bit;
  EXPECT_FALSE(style & WS_THICKFRAME) << "a single fixed border, not sizeable";
  GetWindowRect(form->Handle, &outer);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR(outer.left + outer.right, work.left + work.right, 1) << "centred across";
  EXPECT_NEAR(outer.top + outer.bottom, work.top + work.bottom, 1) << "centred up and down";
  EXPECT_EQ(GetClassLongPtrW(form->Handle, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

  ExpectControlsInTheirPlaces();
  EXPECT_EQ(PlaceOf(form->StatusBar1), (std::vector<int>{0, 250, 561, 19}));
  for (const testing::ControlShown& c : testing::kControlsShownAtStart) {
    EXPECT_EQ(TextOf(ControlOf(c.control)), Shown(c.text.c_str())) << c.text;
    const LOGFONTW font = FontOf(ControlOf(c.control));
    EXPECT_EQ(WideToUtf8(font.lfFaceName), "MS Sans Serif") << c.text;
    EXPECT_EQ(font.lfHeight, -11) << c.text;
    EXPECT_EQ(font.lfWeight, c.bold ? FW_BOLD : FW_NORMAL) << c.text;
    EXPECT_EQ(font.lfCharSet, RUSSIAN_CHARSET) << c.text << ": the program's texts are Cyrillic";
  }
  EXPECT_EQ(GetParent(form->ComboBox1), form->Panel1);
  EXPECT_EQ(GetParent(form->Button1), form->Panel1);
  RECT panel;
  GetWindowRect(form->Panel1, &panel);
  const POINT middle{(panel.left + panel.right) / 2, (panel.top + panel.bottom) / 2};
  EXPECT_EQ(WindowFromPoint(middle), form->Panel1) << "the port box lies over the reply area";

  ASSERT_EQ(GetMenu(form->Handle), form->MainMenu1);
  ASSERT_EQ(GetMenuItemCount(form->MainMenu1), 1);
  wchar_t item[64];
  GetMenuStringW(form->MainMenu1, 0, item, 64, MF_BYPOSITION);
  EXPECT_EQ(WideToUtf8(item), Shown(texts::kCOM1Caption));
  EXPECT_EQ(GetSubMenu(form->MainMenu1, 0), form->COM1);
  ASSERT_EQ(GetMenuItemCount(form->COM1), 1);
  GetMenuStringW(form->COM1, 0, item, 64, MF_BYPOSITION);
  EXPECT_EQ(WideToUtf8(item), Shown(texts::kSetCOM1Caption));
  EXPECT_EQ(GetMenuItemID(form->COM1, 0), Win32Form::SetCOM1);

  std::vector<std::string> items;
  for (int i = 0; i < SendMessageW(form->ComboBox1, CB_GETCOUNT, 0, 0); ++i) {
    wchar_t entry[16];
    SendMessageW(form->ComboBox1, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
    items.push_back(WideToUtf8(entry));
  }
  std::vector<std::string> design;
  for (const char* entry : texts::kComboBox1Items) design.push_back(Shown(entry));
  EXPECT_EQ(items, design);
  EXPECT_TRUE(GetWindowLongW(form->ComboBox1, GWL_STYLE) & CBS_DROPDOWN) << "the field takes typing";

  ExpectStatusPanels(561);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetParent(form->StatusPanels[i]), form->StatusBar1) << "panel " << i;
    EXPECT_TRUE(GetWindowLongW(form->StatusPanels[i], GWL_STYLE) & SS_SUNKEN) << "panel " << i;
    EXPECT_EQ(WideToUtf8(FontOf(form->StatusPanels[i]).lfFaceName), "MS Sans Serif") << "panel " << i;
  }
}

// Maximized, the status bar runs along the bottom edge of the screen, full
// width, and nothing else moves or grows; restored, all is as designed.
TEST_F(Win32Window, MaximizedTheStatusBarRunsAlongTheBottomAndTheControlsStay) {
  ShowWindow(form->Handle, SW_MAXIMIZE);
  Pump(100);
  ASSERT_TRUE(IsZoomed(form->Handle));
  RECT client, work, bar;
  GetClientRect(form->Handle, &client);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ASSERT_GT(client.bottom, 269);
  EXPECT_GE(client.right, work.right - work.left - 8) << "the window takes the screen's width";
  EXPECT_EQ(PlaceOf(form->StatusBar1), (std::vector<int>{0, client.bottom - 19, client.right, 19}));
  GetWindowRect(form->StatusBar1, &bar);
  EXPECT_GE(bar.bottom, work.bottom - 8) << "on the screen's bottom edge";
  ExpectStatusPanels(client.right);
  ExpectControlsInTheirPlaces();

  ShowWindow(form->Handle, SW_RESTORE);
  Pump(100);
  GetClientRect(form->Handle, &client);
  EXPECT_EQ(client.right, 561);
  EXPECT_EQ(client.bottom, 269);
  EXPECT_EQ(PlaceOf(form->StatusBar1), (std::vector<int>{0, 250, 561, 19}));
  ExpectStatusPanels(561);
  ExpectControlsInTheirPlaces();
}

TEST_F(Win32Window, TheReplyAreaIsReadOnlyAquaOnBlackWithAScrollBarAndNoCaret) {
  const LONG style = GetWindowLongW(form->Memo1, GWL_STYLE);
  EXPECT_TRUE(style & ES_READONLY);
  EXPECT_TRUE(style & ES_MULTILINE);
  SCROLLBARINFO bar{};
  bar.cbSize = sizeof bar;
  ASSERT_TRUE(GetScrollBarInfo(form->Memo1, OBJID_VSCROLL, &bar));
  EXPECT_FALSE(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE) << "the vertical scroll bar shows with nothing to scroll";

  // The caret shows on the screen as a blinking bar: the pixels where the
  // system puts it are watched for a second and a half, three blinks.
  const auto caretShows = [&] {
    GUITHREADINFO caret{};
    caret.cbSize = sizeof caret;
    GetGUIThreadInfo(GetCurrentThreadId(), &caret);
    if (caret.hwndCaret != form->Memo1) return false;
    const POINT spot{(caret.rcCaret.left + caret.rcCaret.right) / 2, (caret.rcCaret.top + caret.rcCaret.bottom) / 2};
    bool seen = false;
    PumpUntil(
        [&] {
          const HDC screen = GetDC(form->Memo1);
          seen = GetPixel(screen, spot.x, spot.y) != RGB(0, 0, 0);
          ReleaseDC(form->Memo1, screen);
          return seen;
        },
        1500);
    return seen;
  };
  EXPECT_FALSE(caretShows()) << "no caret at start, the reply area holding the focus";
  Press(VK_TAB);
  Press(VK_TAB, true);
  ASSERT_EQ(GetFocus(), form->Memo1);
  EXPECT_TRUE(caretShows()) << "the focus come back makes a new caret";
  form->Form1.AddReplyLine("OK");
  EXPECT_FALSE(caretShows()) << "a change of the reply hides it again";
  Press(VK_TAB);
  Press(VK_TAB, true);
  RedrawWindow(form->Handle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_FALSE(caretShows()) << "so does a repaint of the window";

  Type(L"typed");
  EXPECT_EQ(Memo(), "OK\r\n") << "the user cannot write into it";

  // What the screen shows: black where nothing is written, aqua letters.
  form->Form1.ClearReplyArea();
  form->Form1.AddReplyLine("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
  RedrawWindow(form->Memo1, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(50);
  const HDC screen = GetDC(form->Memo1);
  EXPECT_EQ(GetPixel(screen, 450, 150), RGB(0, 0, 0)) << "right of the port box, below the text";
  int aqua = 0;
  for (int x = 0; x < 500; ++x)
    for (int y = 0; y < 16; ++y) aqua += GetPixel(screen, x, y) == RGB(0, 255, 255);
  ReleaseDC(form->Memo1, screen);
  EXPECT_GT(aqua, 100) << "the reply's letters";
}

TEST_F(Win32Window, TabGoesFromTheReplyAreaThroughThePortBoxToSetThenRead) {
  // The list's text field has the focus on the list's behalf.
  const auto stop = [&] {
    const HWND focus = GetFocus();
    return IsChild(form->ComboBox1, focus) ? form->ComboBox1 : focus;
  };
  std::vector<HWND> forwards;
  for (const layout::Control control : texts::kTabOrder) forwards.push_back(ControlOf(control));
  forwards.push_back(forwards.front());  // and round again
  std::vector<HWND> visited{stop()};
  for (std::size_t i = 1; i < forwards.size(); ++i) {
    Press(VK_TAB);
    visited.push_back(stop());
  }
  EXPECT_EQ(visited, forwards);

  visited = {stop()};
  for (std::size_t i = 1; i < forwards.size(); ++i) {
    Press(VK_TAB, true);
    visited.push_back(stop());
  }
  EXPECT_EQ(visited, std::vector<HWND>(forwards.rbegin(), forwards.rend())) << "Shift+Tab goes back";

  ShowWindow(form->Panel1, SW_HIDE);
  Press(VK_TAB);
  EXPECT_EQ(stop(), form->Button2) << "a hidden port box is passed";
}

TEST_F(Win32Window, SetComBeforeAnyOkReportsTheConversionErrorUnderTheProgramTitle) {
  ShowWindow(form->Panel1, SW_HIDE);
  MessageBoxCatcher catcher;
  SetCom();
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].caption, "Win32_window_test");  // this program's file name, as the rule makes it
  EXPECT_EQ(catcher.boxes[0].text, "'?' is not a valid integer value.");
  EXPECT_EQ(catcher.boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(catcher.boxes[0].buttonCount, 1);
  EXPECT_EQ(ComName, "?") << "the stored name stays shortened";
  EXPECT_FALSE(PortBoxShown()) << "the box stays as it was";
  EXPECT_EQ(Selected(), -1);
}

TEST_F(Win32Window, TheMenuRunsSetComFromTheKeyboard) {
  MessageBoxCatcher catcher;
  ShowWindow(form->Panel1, SW_HIDE);
  ComName = "COM3";
  // All typed at once: the menu's own loop takes the keys after the first.
  for (const WORD key : {VK_F10, VK_DOWN, VK_RETURN}) {  // the menu bar, "COM", "Set COM..."
    Key(key, false);
    Key(key, true);
  }
  ASSERT_TRUE(PumpUntil([&] { return PortBoxShown(); }, 5000));
  EXPECT_EQ(ComName, "3");
  EXPECT_EQ(Selected(), 2);
  EXPECT_TRUE(catcher.boxes.empty());
}

TEST_F(Win32Window, SetComTwiceInARowSelectsThenFindsNothingLeft) {
  ComName = "COM2";
  ShowWindow(form->Panel1, SW_HIDE);
  MessageBoxCatcher catcher;
  SetCom();
  EXPECT_TRUE(catcher.boxes.empty());
  EXPECT_EQ(ComName, "2");
  EXPECT_EQ(form->Form1.PortNumber, 2);
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(TextOf(form->ComboBox1), "COM2");
  EXPECT_TRUE(PortBoxShown());

  SetCom();
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, "'' is not a valid integer value.");
  EXPECT_EQ(catcher.boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(ComName, "");
  EXPECT_EQ(Selected(), 1) << "the selection stays";
}

TEST_F(Win32Window, SetComOnANumberOutsideTheListRemovesTheSelection) {
  MessageBoxCatcher catcher;
  for (const testing::SetComCase& c : testing::kSetComOnANumberOutsideTheList) {
    SendMessageW(form->ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(c.selectedBefore), 0);
    if (c.selectedBefore < 0) SetWindowTextW(form->ComboBox1, Utf8ToWide(c.name).c_str());
    ComName = c.name;
    SetCom();
    EXPECT_EQ(Selected(), c.selectedAfter) << c.name << " " << c.selectedBefore;
    EXPECT_EQ(TextOf(form->ComboBox1), c.textAfter) << c.name << " " << c.selectedBefore;
    EXPECT_TRUE(PortBoxShown());
  }
  EXPECT_TRUE(catcher.boxes.empty());
}

// A name that is not "COM" and a number, opened (or not) with "Ok", is
// offered again by every "Set COM..." as it stands, with nothing selected,
// however often the user asks.
TEST_F(Win32Window, SetComAfterANameWithoutAPortNumberOffersItAgain) {
  MessageBoxCatcher catcher;
  for (const char* name : testing::kNamesWithoutAPortNumber) {
    ChoosePort(name);  // each fails to open here, with its own report
    const std::size_t reports = catcher.boxes.size();
    for (const int selectedBefore : {2, -1}) {
      SendMessageW(form->ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(selectedBefore), 0);
      SetCom();
      EXPECT_EQ(catcher.boxes.size(), reports) << name << ": no conversion error";
      EXPECT_TRUE(PortBoxShown()) << name;
      EXPECT_EQ(Selected(), -1) << name;
      EXPECT_EQ(TextOf(form->ComboBox1), name);
      EXPECT_EQ(ComName, name) << "left as it is";
    }
  }
  // A port of the prefix named in the device namespace, as if opened
  // before (opening it here could take it from another test's station).
  ComName = R"(\\.\COM5)";
  SetCom();
  EXPECT_TRUE(PortBoxShown());
  EXPECT_EQ(Selected(), -1);
  EXPECT_EQ(TextOf(form->ComboBox1), R"(\\.\COM5)");
}

TEST_F(Win32Window, OkWithAnEmptyNameReportsABlankThenNeFound) {
  MessageBoxCatcher catcher;
  ChoosePort("");
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].caption, "Error");
  EXPECT_EQ(catcher.boxes[0].text, " не найден");
  EXPECT_EQ(catcher.boxes[0].icon, BoxIcon::None);
  EXPECT_EQ(catcher.boxes[0].buttonCount, 1);
  EXPECT_EQ(ComName, "");
  EXPECT_FALSE(PortBoxShown());
}

TEST_F(Win32Window, OkShowsThePortAndItsSpeedOrReportsAMissingOne) {
  Simulator station;
  MessageBoxCatcher catcher;
  SetFocus(form->Button1);
  ChoosePort(station.port());
  EXPECT_FALSE(PortBoxShown());
  EXPECT_EQ(GetFocus(), form->Button2) << "the focus leaves the hidden box for the next control";
  EXPECT_TRUE(catcher.boxes.empty());
  EXPECT_EQ(Panel(0), station.port());
  EXPECT_EQ(Panel(1), "9600");

  ShowWindow(form->Panel1, SW_SHOW);
  ChoosePort(kMissingPort);
  EXPECT_FALSE(PortBoxShown()) << "hidden whatever the outcome";
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].caption, "Error");
  EXPECT_EQ(catcher.boxes[0].text, std::string(kMissingPort) + " не найден");
  EXPECT_EQ(catcher.boxes[0].icon, BoxIcon::None);
  EXPECT_EQ(Panel(0), "COM?");
  EXPECT_EQ(Panel(1), "");
}

TEST_F(Win32Window, SetTimeWithNoPortOpenReportsTheBrokenLine) {
  MessageBoxCatcher catcher;
  Click(form->Button2);  // the write and the read fail, after the 3 s pause
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].caption, "Error");
  EXPECT_EQ(catcher.boxes[0].text, "\u0421\u041E\u041C \u0441\u043B\u043E\u043C\u0430\u043B\u0441\u044F")
      << "Cyrillic С, О, М";
  EXPECT_EQ(catcher.boxes[0].icon, BoxIcon::None);
}

TEST_F(Win32Window, TypingInThePortBoxCompletesToTheFirstEntry) {
  const HWND field = GetWindow(form->ComboBox1, GW_CHILD);
  const auto selection = [&] {
    DWORD start = 0, end = 0;
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return std::vector<DWORD>{start, end};
  };
  SetFocus(form->ComboBox1);
  SetWindowTextW(form->ComboBox1, L"");
  Type(L"COM");
  EXPECT_EQ(TextOf(form->ComboBox1), "COM1");
  EXPECT_EQ(selection(), (std::vector<DWORD>{3, 4})) << "the completed tail is selected";
  Type(L"7");
  EXPECT_EQ(TextOf(form->ComboBox1), "COM7") << "typing replaces the tail";
  Press(VK_BACK);
  EXPECT_EQ(TextOf(form->ComboBox1), "COM") << "erasing completes nothing";

  SetWindowTextW(form->ComboBox1, L"");
  Type(L"com");
  EXPECT_EQ(TextOf(form->ComboBox1), "com1") << "without regard to case; the typed part stays as typed";

  SetWindowTextW(form->ComboBox1, L"");
  Type(L"\\\\.\\COM12");
  EXPECT_EQ(TextOf(form->ComboBox1), "\\\\.\\COM12") << "a name no entry begins with stays as typed";
}

TEST_F(Win32Window, ReplyLinesShowUpToAZeroByteAndBreakAtCrLf) {
  for (const testing::ReplyCase& c : testing::kReplyCases) {
    form->Form1.ClearReplyArea();
    for (const std::string& text : c.texts) form->Form1.AddReplyLine(text);
    std::string shown;  // an edit control ends every line it is given
    for (const std::string& line : c.lines) shown += line + "\r\n";
    EXPECT_EQ(Memo(), shown);
  }
}

TEST_F(Win32Window, SettingAndReadingTheStationFromTheButtons) {
  Simulator station;
  MessageBoxCatcher catcher;
  ChoosePort(station.port());
  ASSERT_TRUE(catcher.boxes.empty());

  form->Form1.AddReplyLine("old reply");
  Click(form->Button2);  // the real pauses, 3 s each
  EXPECT_EQ(Memo(), "OK\r\n");
  const std::string received = station.NextLine(2000);
  EXPECT_TRUE(std::regex_search(received, std::regex("^set-time frame 44( [0-9A-F]{2}){7}:"))) << received;
  Click(form->Button3);
  EXPECT_TRUE(std::regex_match(Memo(), std::regex(R"(\d\d:\d\d:\d\d \d\d\.\d\d\.\d{4} \w\w\r\n)"))) << Memo();
  EXPECT_TRUE(catcher.boxes.empty());
}

TEST_F(Win32Window, ClosingTheWindowAnyWayReleasesThePortAndEndsTheProgram) {
  Simulator station;
  const struct {
    const char* how;
    std::function<void(HWND)> close;
  } ways[] = {
      {"WM_CLOSE", [](HWND window) { SendMessageW(window, WM_CLOSE, 0, 0); }},
      {"the system menu's Close", [](HWND window) { SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4",
       [&](HWND) {
         Key(VK_MENU, false);
         Press(VK_F4);
         Key(VK_MENU, true);
       }},
  };
  for (const auto& way : ways) {
    Reopen();
    quit = false;
    ChoosePort(station.port());
    ASSERT_TRUE(station.LineHeldByOthers()) << way.how;
    way.close(form->Handle);
    Pump(50);
    EXPECT_EQ(form->Handle, nullptr) << way.how;
    EXPECT_TRUE(station.LineFreeWithin(5000)) << way.how;
    EXPECT_TRUE(quit) << way.how << ": the message loop ends";
  }
}

TEST_F(Win32Window, TheClockPanelStaysEmptyForTheFirstSecondThenShowsTheLine) {
  const ULONGLONG start = GetTickCount64();
  Reopen();
  EXPECT_EQ(Panel(2), "");
  ASSERT_TRUE(PumpUntil([&] { return !Panel(2).empty(); }, 10000));
  EXPECT_GE(GetTickCount64() - start, 900u) << "the first tick comes a second after the start, not before";
  EXPECT_TRUE(std::regex_match(Panel(2), std::regex("^ Time: \\S.*  Date: \\S+ \\S+$"))) << Panel(2);
}

TEST_F(Win32Window, TicksGoOnWhileAnErrorReportIsOpen) {
  Reopen();
  ASSERT_EQ(Panel(2), "");
  MessageBoxCatcher catcher(2600);  // the user takes 2.6 s to press OK
  SetCom();                         // returns when the box is gone
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_NE(Panel(2), "") << "the clock line was refreshed while the box was open";
}

TEST_F(Win32Window, NoTickIsHandledDuringAnExchangeAndOneRefreshesTheLineAfter) {
  Simulator station;
  ChoosePort(station.port());
  ASSERT_TRUE(PumpUntil([&] { return !Panel(2).empty(); }, 2000));
  const std::string before = Panel(2);
  Click(form->Button3);  // holds the window for the 3 s pause and the read
  EXPECT_EQ(Panel(2), before) << "the line keeps the time shown before the exchange";
  EXPECT_TRUE(PumpUntil([&] { return Panel(2) != before; }, 300)) << "the next tick refreshes it";
}

// The clock line in the user's regional settings. These tests set the
// user's formats of the wine prefix, which every program of the prefix
// reads, so ctest runs them one at a time (RESOURCE_LOCK); each puts back
// what it found.
class UserFormats {
 public:
  UserFormats() {
    for (Item& item : items_) {
      wchar_t value[80] = L"";
      GetLocaleInfoW(LOCALE_USER_DEFAULT, item.type, value, 80);
      item.saved = value;
    }
  }
  ~UserFormats() {
    for (const Item& item : items_) SetLocaleInfoW(LOCALE_USER_DEFAULT, item.type, item.saved.c_str());
  }
  UserFormats(const UserFormats&) = delete;
  UserFormats& operator=(const UserFormats&) = delete;

  void Set(LCTYPE type, const wchar_t* value) { ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value)); }

  // The long time and short date formats and the day-half designators of
  // a locale, as a user who picks that locale's formats gets them.
  void TakeThoseOf(const wchar_t* locale) {
    for (const Item& item : items_) {
      wchar_t value[80] = L"";
      GetLocaleInfoEx(locale, item.type | LOCALE_NOUSEROVERRIDE, value, 80);
      Set(item.type, value);
    }
  }

 private:
  struct Item {
    LCTYPE type;
    std::wstring saved;
  };
  Item items_[4] = {{LOCALE_STIMEFORMAT, {}}, {LOCALE_SSHORTDATE, {}}, {LOCALE_S1159, {}}, {LOCALE_S2359, {}}};
};

// The weekday names, Sunday first as SYSTEMTIME counts.
const char* const kDayNames[] = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};

std::string Format(const char* format, int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// The line as it must read at a moment, in the formats of ru-RU (H:mm:ss,
// dd.MM.yyyy; a one-digit hour gets its "0"), of en-US (h:mm:ss tt,
// M/d/yyyy; ten characters or more, so no "0"), or in H-mm-ss (with its
// "0" too) and yyyy-MM-dd.
std::string RussianLine(const SYSTEMTIME& t) {
  return " Time: " + Format("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond) +
         "  Date: " + Format("%02d.%02d.%04d", t.wDay, t.wMonth, t.wYear) + " " + kDayNames[t.wDayOfWeek];
}
std::string EnglishLine(const SYSTEMTIME& t) {
  const int hour = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
  return " Time: " + Format("%d:%02d:%02d", hour, t.wMinute, t.wSecond) + (t.wHour < 12 ? " AM" : " PM") +
         "  Date: " + Format("%d/%d/%04d", t.wMonth, t.wDay, t.wYear) + " " + kDayNames[t.wDayOfWeek];
}
std::string DashedLine(const SYSTEMTIME& t) {
  return " Time: " + Format("%02d-%02d-%02d", t.wHour, t.wMinute, t.wSecond) +
         "  Date: " + Format("%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay) + " " + kDayNames[t.wDayOfWeek];
}

class Win32ClockLine : public Win32Window {
 protected:
  // Waits for the next tick and checks the line it shows against the line
  // of the moments just before and just after it was handled.
  void ExpectNextTick(std::string (*line)(const SYSTEMTIME&), const char* what) {
    const std::string before = Panel(2);
    SYSTEMTIME earlier, later;
    GetLocalTime(&earlier);
    later = earlier;
    ASSERT_TRUE(PumpUntil(
        [&] {
          GetLocalTime(&later);
          if (Panel(2) != before) return true;
          earlier = later;
          return false;
        },
        2000))
        << what << ": no tick";
    const std::string shown = Panel(2);
    EXPECT_TRUE(shown == line(earlier) || shown == line(later)) << what << ": " << shown << " | " << line(later);
  }

  UserFormats formats;
};

TEST_F(Win32ClockLine, ShowsTheTimeAndDateInTheRussianFormats) {
  formats.TakeThoseOf(L"ru-RU");
  Reopen();
  ExpectNextTick(RussianLine, "ru-RU");
  ExpectNextTick(RussianLine, "ru-RU, a second later");
}

TEST_F(Win32ClockLine, ShowsTheTimeAndDateInTheEnglishFormats) {
  formats.TakeThoseOf(L"en-US");
  Reopen();
  ExpectNextTick(EnglishLine, "en-US");
}

TEST_F(Win32ClockLine, AChangeOfTheRegionalSettingsShowsFromTheNextTick) {
  formats.TakeThoseOf(L"ru-RU");
  Reopen();
  ExpectNextTick(RussianLine, "at start");

  formats.Set(LOCALE_STIMEFORMAT, L"H-mm-ss");
  formats.Set(LOCALE_SSHORTDATE, L"yyyy-MM-dd");
  ExpectNextTick(RussianLine, "changed, but not yet announced");

  // As the system's settings dialog announces a change to every window.
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  ExpectNextTick(DashedLine, "announced");
}

}  // namespace
}  // namespace orvik
