#pragma once
// Form1's texts, and the two other things of the design that both
// toolkits' windows write alike, its timer's period and its tab order: the
// one table that both toolkits build from and both window tests check
// against (the places and sizes are FormLayout.h's). Texts are CP1251
// bytes, as every text of the program is; each toolkit converts them at its
// own edge. A caption may end in a blank, as "Set current Time " does: it
// is the design's, and kept.

#include <array>
#include <chrono>

#include "app/FormLayout.h"

namespace orvik::texts {

inline constexpr char kFormCaption[] = "Orvik Set";

// The main menu: one menu, "COM", of one item.
inline constexpr char kCOM1Caption[] = "COM";
inline constexpr char kSetCOM1Caption[] = "Set COM...";

struct ControlCaption {
  layout::Control control;
  const char* caption;
};

// The buttons' captions.
inline constexpr std::array<ControlCaption, 3> kCaptions{{
    {layout::Control::Button1, "Ok"},
    {layout::Control::Button3, "Read Time from Station"},
    {layout::Control::Button2, "Set current Time "},
}};

constexpr const char* CaptionOf(layout::Control control) {
  for (const ControlCaption& c : kCaptions)
    if (c.control == control) return c.caption;
  return "";
}

// ComboBox1's list, in order: entry n - 1 is COMn, which "Set COM..."
// relies on when it selects a stored port's number. Its field starts with
// a text of its own, no entry being selected.
inline constexpr std::array<const char*, 8> kComboBox1Items{"COM1", "COM2", "COM3", "COM4",
                                                            "COM5", "COM6", "COM7", "COM8"};
inline constexpr char kComboBox1Text[] = "COM1";

// Timer1 refreshes the clock line once a second.
inline constexpr std::chrono::milliseconds kTimer1Interval{1000};

// Tab goes from the reply area through the port box to "Set current Time "
// and then to "Read Time from Station", whatever the order in which the
// controls lie over each other.
inline constexpr std::array<layout::Control, 5> kTabOrder{layout::Control::Memo1, layout::Control::ComboBox1,
                                                          layout::Control::Button1, layout::Control::Button2,
                                                          layout::Control::Button3};

}  // namespace orvik::texts
