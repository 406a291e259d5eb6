#include "app/win32/Panel.h"

namespace orvik {

namespace {

constexpr wchar_t kClassName[] = L"TPanel";
constexpr int kBevelSlot = 0;  // the panel's one extra window value: its Bevel

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(panel, kBevelSlot,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      return DefWindowProcW(panel, message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(panel, &paint);
      if (static_cast<Bevel>(GetWindowLongPtrW(panel, kBevelSlot)) == Bevel::Raised) {
        RECT edge;
        GetClientRect(panel, &edge);
        DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
      }
      EndPaint(panel, &paint);
      return 0;
    }
    case WM_COMMAND: return SendMessageW(GetParent(panel), message, wParam, lParam);
    default: return DefWindowProcW(panel, message, wParam, lParam);
  }
}

void RegisterPanelClass(HINSTANCE instance) {
  WNDCLASSEXW panelClass{};
  if (GetClassInfoExW(instance, kClassName, &panelClass)) return;
  panelClass.cbSize = sizeof panelClass;
  panelClass.lpfnWndProc = PanelProc;
  panelClass.cbWndExtra = sizeof(LONG_PTR);
  panelClass.hInstance = instance;
  panelClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  panelClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  panelClass.lpszClassName = kClassName;
  RegisterClassExW(&panelClass);
}

}  // namespace

HWND CreatePanel(HWND parent, int id, Bevel bevel, int left, int top, int width, int height) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  RegisterPanelClass(instance);
  return CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, left, top,
                         width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                         reinterpret_cast<void*>(static_cast<LONG_PTR>(bevel)));
}

}  // namespace orvik
