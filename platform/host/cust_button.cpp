// Custom buttons (push and check) and colour swatches: clicks and painting.
#include "custom_control_state.h"

namespace {

// The right and bottom edges are excluded: in a client area 20 wide, x from 0 to 19 is inside. The
// coordinates are signed, because under capture a release left of or above the window arrives with
// negative values.
bool Inside(HWND window, LPARAM lParam) {
  RECT client;
  GetClientRect(window, &client);
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

void PaintButton(HWND window, const ButtonState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  const bool down = s.pressed || s.checked;
  RECT frame = client;
  DrawEdge(dc, &frame, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
  // The highlight goes over the middle that DrawEdge has just filled and under the text drawn
  // below; the 2-pixel inset keeps the edge visible.
  if (s.checked) FillColor(dc, RECT{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2}, s.highlight);
  char text[256];
  GetWindowText(window, text, sizeof(text));
  RECT textRect{client.left + 2, client.top, client.right - 2, client.bottom};
  if (down) OffsetRect(&textRect, 1, 1);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(window) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
  DrawText(dc, text, -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(window, &ps);
}

void PaintSwatch(HWND window, const SwatchState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  RECT frame = client;
  DrawEdge(dc, &frame, EDGE_SUNKEN, BF_RECT);
  FillColor(dc, RECT{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2}, s.color);
  EndPaint(window, &ps);
}

}  // namespace

LRESULT CALLBACK CustButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Must come before the state lookup, since it makes the state at WM_CREATE. Messages that arrive
  // before that, or after WM_NCDESTROY, find null and go to DefWindowProc.
  if (ManageState<ButtonState>(window, message, kButtonClass)) return 0;
  ButtonState* s = StateOf<ButtonState>(window, kButtonClass);
  if (s == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: PaintButton(window, *s); return 0;
    case WM_LBUTTONDOWN:
      if (!IsWindowEnabled(window)) return 0;
      // Capture brings the release here even when the mouse has left the window, and also marks
      // that a press is in progress for WM_LBUTTONUP.
      SetCapture(window);
      s->pressed = true;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != window) return 0;
      ReleaseCapture();
      s->pressed = false;
      InvalidateRect(window, nullptr, TRUE);
      // Releasing outside takes the press back: the button is raised again, but nothing toggles
      // and the parent hears nothing.
      if (!Inside(window, lParam)) return 0;
      // Toggled before the parent is told, so a handler that asks for the check state gets the new
      // one.
      if (s->type == CBT_CHECK) s->checked = !s->checked;
      // Keep this last: the handler may destroy the window, which deletes the state s points to.
      SendMessage(GetParent(window), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(window)), BN_CLICKED),
                  reinterpret_cast<LPARAM>(window));
      return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK ColorSwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (ManageState<SwatchState>(window, message, kSwatchClass)) return 0;
  SwatchState* s = StateOf<SwatchState>(window, kSwatchClass);
  if (s == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: PaintSwatch(window, *s); return 0;
    case WM_LBUTTONDOWN:
      if (IsWindowEnabled(window)) SetCapture(window);
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != window) return 0;
      ReleaseCapture();
      if (!Inside(window, lParam)) return 0;
      const std::optional<COLORREF> chosen = NextColorPickerAnswer();
      // A cancelled picker and an empty answer queue both end here, with the colour kept and no
      // message sent.
      if (!chosen) return 0;
      // Keeps the red, green and blue bytes only: 0x02112233 becomes 0x00112233.
      s->color = *chosen & 0x00FFFFFF;
      InvalidateRect(window, nullptr, TRUE);
      SendMessage(GetParent(window), CC_COLOR_CHANGE, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(window)), TRUE),
                  reinterpret_cast<LPARAM>(window));
      return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}
