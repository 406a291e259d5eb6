#pragma once
// Typing in the text field of an editable drop-down list completes it to
// the first list entry that begins with the typed text (compared without
// regard to case): the rest of that entry follows the caret, selected, so
// that the next key typed replaces it. Erasing completes nothing, so a
// completed tail can always be taken back.

#include <windows.h>

namespace orvik {

void CompleteInline(HWND comboBox);

}  // namespace orvik
