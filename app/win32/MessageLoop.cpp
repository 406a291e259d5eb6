#include "app/win32/MessageLoop.h"

namespace orvik {

void HandleMessage(Win32Form& form, MSG& message) {
  if (form.HandleTabKey(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

int RunMessageLoop(Win32Form& form) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) HandleMessage(form, message);
  return static_cast<int>(message.wParam);
}

}  // namespace orvik
