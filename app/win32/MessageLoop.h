#pragma once
// The program's message loop. Tab keys move the focus through Form1's
// controls in the design's order; every other message is translated and
// dispatched as usual, and a handler's exception never reaches the loop
// (TForm1::Run catches it).

#include <windows.h>

#include "app/win32/Win32Form.h"

namespace orvik {

// Handles one message taken from the queue, as the loop does.
void HandleMessage(Win32Form& form, MSG& message);

// Runs until the window has closed (WM_QUIT); returns the exit code.
int RunMessageLoop(Win32Form& form);

}  // namespace orvik
