// The window tests' entry. Each test program puts its thread on a desktop
// of its own before it makes any window, because the tests run side by
// side: on a shared desktop every window shown takes the keyboard focus and
// the foreground from the windows of the other tests. Wine draws a desktop
// of a size it is given as one window of the X display, the program's
// windows inside it, so the X display does not pass the focus around
// either; and no window manager is asked (nor waited for) to hide one.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "system/SystemErrorText.h"

namespace {

constexpr wchar_t kDesktopSizes[] = L"Software\\Wine\\Explorer\\Desktops";

}  // namespace

int main(int argc, char** argv) {
  const std::wstring name = L"orvik-window-test-" + std::to_wstring(GetCurrentProcessId());
  const wchar_t size[] = L"1024x768";
  RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopSizes, name.c_str(), REG_SZ, size, sizeof size);
  const HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (!desktop || !SetThreadDesktop(desktop)) {
    const DWORD why = GetLastError();
    std::fprintf(stderr, "cannot put the window tests on a desktop of their own (%s): %s (error %lu)\n",
                 desktop ? "SetThreadDesktop" : "CreateDesktopW", orvik::SystemErrorText(static_cast<int>(why)).c_str(),
                 why);
    return 2;
  }

  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopSizes, name.c_str());
  return result;
}
