#pragma once
// The window's cases that every toolkit meets alike: one table each, run
// by the Qt window's test (tests/window_test.cpp) and by the Win32
// window's under wine (tests/win32/window_test.cpp), each on its own
// controls. The texts are the design's (app/FormTexts.h), CP1251; a text
// the test reads off the screen is UTF-8.

#include <string>
#include <vector>

#include "app/FormLayout.h"
#include "app/FormTexts.h"

namespace orvik::testing {

// The controls that show a text as the window starts, and whether they
// show it in the bold of the design's font.
struct ControlShown {
  layout::Control control;
  std::string text;
  bool bold;
};

inline const ControlShown kControlsShownAtStart[] = {
    {layout::Control::Memo1, "", true},
    {layout::Control::ComboBox1, texts::kComboBox1Text, false},
    {layout::Control::Button1, texts::CaptionOf(layout::Control::Button1), false},
    {layout::Control::Button3, texts::CaptionOf(layout::Control::Button3), true},
    {layout::Control::Button2, texts::CaptionOf(layout::Control::Button2), true},
};

// "Set COM..." on a stored name that is "COM" and a number: the entry of
// that number is selected, and a number outside the list removes the
// selection, emptying the field when there was one.
struct SetComCase {
  const char* name;
  int selectedBefore;
  int selectedAfter;
  const char* textAfter;
};

inline constexpr SetComCase kSetComOnANumberOutsideTheList[] = {
    {"COM12", 2, -1, ""},           // entry 11 does not exist
    {"COM12", -1, -1, "COM12"},     // nothing selected: nothing changes
    {"COM0", 2, -1, ""},            // entry -1
    {"COM0", -1, -1, "COM0"},       // nothing selected again
    {"COM$8", -1, 7, "COM8"},       // hexadecimal is a number too
    {"COM-2147483648", 0, -1, ""},  // the least integer, far below the list
};

// Names that are not "COM" and a number, and open no port on any system:
// every "Set COM..." offers them again as they stand.
inline const char* const kNamesWithoutAPortNumber[] = {
    "socket://127.0.0.1:9", "rfc2217://[::1]:2217", R"(\\.\COM99)", R"(\\?\COM99)", "COM1COM9", "COM3 ", "",
};

// Reply texts given to the reply area one after another, from empty, and
// the lines it then shows (UTF-8): nothing from a zero byte on, a new line
// at each CR LF, a lone CR or LF showing as nothing, CP1251 as Cyrillic.
struct ReplyCase {
  std::vector<std::string> texts;
  std::vector<std::string> lines;
};

inline const ReplyCase kReplyCases[] = {
    {{"OK"}, {"OK"}},
    {{std::string("OK\0XY", 5)}, {"OK"}},
    {{std::string("\0OK", 3)}, {""}},
    {{"12:00\r\n01.01.2025"}, {"12:00", "01.01.2025"}},
    {{"a\rb\nc"}, {"abc"}},
    {{"\xD1\xCE\xCC"}, {"СОМ"}},
    {{"first", "second"}, {"first", "second"}},
};

}  // namespace orvik::testing
