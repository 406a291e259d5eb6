#pragma once
// A panel with no caption, on the button face: raised (a one-pixel raised
// edge, as the port choice box Panel1 is drawn) or flat (as the strip of
// StatusBar1 that holds its sunken panels). The panel hands the commands
// of its controls (WM_COMMAND) to its own parent, so the window that owns
// the panel hears its buttons and lists as if they were its own.

#include <windows.h>

namespace orvik {

enum class Bevel { Raised, None };

HWND CreatePanel(HWND parent, int id, Bevel bevel, int left, int top, int width, int height);

}  // namespace orvik
