#pragma once
// A raised panel with no caption, as the port choice box Panel1 is drawn:
// the button face inside a one-pixel raised edge. The panel hands every
// notification of its controls to its own parent, so the window that owns
// the panel hears its buttons and lists as if they were its own.

#include <windows.h>

namespace orvik {

HWND CreateRaisedPanel(HWND parent, int id, int left, int top, int width, int height);

}  // namespace orvik
