#pragma once
// Form1's places and sizes, in client pixels: the one table that both
// toolkits' windows build from and both window tests check against.
// Maximized, every control keeps its place and size but the status bar,
// which runs along the bottom edge of whatever client area there is.

#include <array>

namespace orvik::layout {

// Left, top, width, height in the parent's client area.
struct Place {
  int left, top, width, height;
  friend constexpr bool operator==(const Place&, const Place&) = default;
};

inline constexpr int kClientWidth = 561;
inline constexpr int kClientHeight = 269;

enum class Control { Memo1, Panel1, ComboBox1, Button1, Button3, Button2 };

struct ControlPlace {
  Control control;
  const char* name;
  Place place;  // ComboBox1 and Button1 in Panel1's client area
};

inline constexpr std::array<ControlPlace, 6> kControls{{
    {Control::Memo1, "Memo1", {8, 16, 537, 177}},
    {Control::Panel1, "Panel1", {176, 72, 177, 97}},
    {Control::ComboBox1, "ComboBox1", {16, 24, 145, 21}},
    {Control::Button1, "Button1", {48, 64, 75, 25}},
    {Control::Button3, "Button3", {8, 208, 193, 25}},
    {Control::Button2, "Button2", {336, 208, 193, 25}},
}};

constexpr Place PlaceOf(Control control) {
  for (const ControlPlace& c : kControls)
    if (c.control == control) return c.place;
  return {};
}

inline constexpr int kStatusBarHeight = 19;
// Panels 0 and 1; panel 2 takes the rest of the bar.
inline constexpr std::array<int, 2> kStatusPanelWidths{50, 100};

constexpr Place StatusBarPlace(int clientWidth, int clientHeight) {
  return {0, clientHeight - kStatusBarHeight, clientWidth, kStatusBarHeight};
}

}  // namespace orvik::layout
