// Spinners and the edit fields they link to: dragging and stepping with the mouse,
// typing and Enter, and how both paint.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "custom_control_state.h"

namespace {

// SendMessage returns only once the parent has handled the message. The parent finds the control's
// ID in the low word of wParam, `high` in the high word and the control's handle in lParam.
void Notify(HWND control, UINT message, WORD high) {
  SendMessage(GetParent(control), message, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), high),
              reinterpret_cast<LPARAM>(control));
}

// With autoScale a step is one percent of the value's magnitude: 250 gives 2.5, or 3 for an
// integer spinner. The floors of 0.1 and 1 let a spinner that stands at 0 still move.
double StepOf(const SpinnerState& s) {
  if (!s.autoScale) return s.scale;
  const double step = std::fabs(s.value) * 0.01;
  if (s.integer) return std::max(1.0, std::round(step));
  return std::max(0.1, step);
}

// A small triangle pointing up or down, centred in the rectangle.
void Arrow(HDC dc, const RECT& r, bool up) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // The rows are 1, 3 and 5 pixels wide. Row 0 is the tip, placed above the centre for an up arrow
  // and below it for a down arrow.
  for (int row = 0; row < 3; ++row) {
    const int y = up ? cy - 1 + row : cy + 1 - row;
    FillColor(dc, RECT{cx - row, y, cx + row + 1, y + 1}, GetSysColor(COLOR_BTNTEXT));
  }
}

void PaintSpinner(HWND window, const SpinnerState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  const int middle = client.bottom / 2;
  RECT upper{client.left, client.top, client.right, middle};
  RECT lower{client.left, middle, client.right, client.bottom};
  DrawEdge(dc, &upper, s.pressedHalf > 0 ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
  DrawEdge(dc, &lower, s.pressedHalf < 0 ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
  Arrow(dc, upper, true);
  Arrow(dc, lower, false);
  EndPaint(window, &ps);
}

// Enter in an edit: a linked spinner takes the number typed, within its limits, and
// shows its value again (an unreadable text gives the old value back).
void Commit(HWND edit, const EditState& s) {
  // Without a live linked spinner the text stays as typed, and only the message to the parent
  // below goes out.
  if (StateOf<SpinnerState>(s.spinner, kSpinnerClass) != nullptr) {
    char text[256];
    GetWindowText(edit, text, sizeof(text));
    char* end = nullptr;
    const double typed = std::strtod(text, &end);
    // When strtod reads no number it leaves end at text; it does accept "inf" and "nan", hence
    // isfinite. Text after a number is ignored, so "12abc" gives 12. The change is made without
    // notifying, as WM_CUSTEDIT_ENTER tells the parent.
    if (end != text && std::isfinite(typed)) SpinnerSetValue(s.spinner, typed, false, false);
    else SpinnerShowValue(s.spinner);
  }
  SendMessage(GetParent(edit), WM_CUSTEDIT_ENTER, static_cast<WPARAM>(GetDlgCtrlID(edit)),
              reinterpret_cast<LPARAM>(edit));
}

}  // namespace

std::string SpinnerText(const SpinnerState& s) {
  char text[64];
  if (s.integer) {
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(s.value));
    return text;
  }
  // Trailing zeros are then cut, but one digit stays after the point: 2.5 prints as "2.50000" and
  // is shown as "2.5", while 3 is shown as "3.0".
  std::snprintf(text, sizeof(text), "%.5f", s.value);
  std::string shown = text;
  while (shown.size() > 1 && shown.back() == '0' && shown[shown.size() - 2] != '.') shown.pop_back();
  return shown;
}

void SpinnerShowValue(HWND spinner) {
  SpinnerState* s = StateOf<SpinnerState>(spinner, kSpinnerClass);
  if (s == nullptr || !IsWindow(s->edit)) return;
  SetWindowText(s->edit, SpinnerText(*s).c_str());
}

void SpinnerSetValue(HWND spinner, double value, bool notify, bool dragging) {
  SpinnerState* s = StateOf<SpinnerState>(spinner, kSpinnerClass);
  if (s == nullptr) return;
  value = std::clamp(value, s->min, s->max);
  if (s->integer) value = std::round(value);
  const bool changed = value != s->value;
  s->value = value;
  // The text is refreshed even when the value is unchanged: 500 typed into a spinner already at
  // its maximum of 100 must turn back into 100.
  SpinnerShowValue(spinner);
  if (notify && changed) Notify(spinner, CC_SPINNER_CHANGE, dragging ? TRUE : FALSE);
}

LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (ManageState<SpinnerState>(window, message, kSpinnerClass)) return 0;
  SpinnerState* s = StateOf<SpinnerState>(window, kSpinnerClass);
  if (s == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: PaintSpinner(window, *s); return 0;
    case WM_LBUTTONDOWN: {
      if (!IsWindowEnabled(window)) return 0;
      RECT client;
      GetClientRect(window, &client);
      s->pressY = GET_Y_LPARAM(lParam);
      s->pressedHalf = s->pressY < client.bottom / 2 ? 1 : -1;
      s->moved = false;
      // The drag is measured from the value and step held at the press. Under autoScale the step
      // would otherwise change as the value moves, and returning to the starting row would not
      // restore the starting value.
      s->pressValue = s->value;
      s->pressStep = StepOf(*s);
      // Capture keeps the mouse messages coming when the drag leaves this small window.
      SetCapture(window);
      InvalidateRect(window, nullptr, TRUE);
      Notify(window, CC_SPINNER_BUTTONDOWN, 0);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (GetCapture() != window || s->pressedHalf == 0) return 0;
      const int pixelsUp = s->pressY - GET_Y_LPARAM(lParam);
      // Until the first vertical movement the press still counts as a click. Once moved, even zero
      // pixels is applied, so dragging back restores pressValue.
      if (pixelsUp == 0 && !s->moved) return 0;
      s->moved = true;
      // With a press at y 100 and a step of 0.5, moving to y 90 gives 10 pixels up and so
      // pressValue + 5.
      SpinnerSetValue(window, s->pressValue + pixelsUp * s->pressStep, true, true);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: {
      if (GetCapture() != window || s->pressedHalf == 0) return 0;
      const bool cancelled = message == WM_RBUTTONDOWN;
      const int half = s->pressedHalf;
      // Cleared ahead of the repaint, so that both halves are drawn raised; `half` keeps the
      // direction for the click below.
      s->pressedHalf = 0;
      ReleaseCapture();
      InvalidateRect(window, nullptr, TRUE);
      // The right button cancels by going back to pressValue. A left release without movement
      // steps once, up or down by the half pressed; after a drag the value is already set.
      if (cancelled) SpinnerSetValue(window, s->pressValue, true, false);
      else if (!s->moved) SpinnerSetValue(window, s->value + half * s->pressStep, true, false);
      Notify(window, CC_SPINNER_BUTTONUP, cancelled ? FALSE : TRUE);
      return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK CustEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static WNDPROC editProc = [] {
    WNDCLASSEX edit;
    return GetClassInfoEx(nullptr, "Edit", &edit) ? edit.lpfnWndProc : nullptr;
  }();
  // Unlike in SpinnerProc, a message that ManageState takes still goes on to the Edit class's own
  // procedure.
  if (ManageState<EditState>(window, message, kEditClass))
    return CallWindowProc(editProc, window, message, wParam, lParam);
  EditState* s = StateOf<EditState>(window, kEditClass);
  // Enter is consumed here, since a single-line edit would answer it with a beep.
  if (s && message == WM_CHAR && wParam == '\r') {
    Commit(window, *s);
    // The value taken stays selected, as after a click in the field.
    if (GetFocus() == window) SendMessage(window, EM_SETSEL, 0, -1);
    return 0;
  }
  return CallWindowProc(editProc, window, message, wParam, lParam);
}
