// What the custom controls' windows keep, shared by their window procedures and the
// interfaces over them. Private to platform/host.
#pragma once

#include <string>

#include "host/custom_controls.h"

struct SpinnerState {
  double value = 0;
  double min = -1e30, max = 1e30;
  float scale = 0.1f;
  bool autoScale = false;
  bool integer = false;
  HWND edit = nullptr;
  // A press in progress: the half pressed (+1 upper, -1 lower), where and at what value it began.
  int pressedHalf = 0;
  bool moved = false;
  int pressY = 0;
  double pressValue = 0;
  double pressStep = 0;
};

// An edit field is the system's edit field (typing, selection, painting) with a
// linked spinner and Enter on top; its own state follows the edit field's storage.
struct EditState {
  HWND spinner = nullptr;
};

struct ButtonState {
  CustButType type = CBT_PUSH;
  bool checked = false;
  bool pressed = false;
  COLORREF highlight = RGB(255, 212, 93);
};

struct SwatchState {
  COLORREF color = RGB(0, 0, 0);
  std::string name;
};

extern const char* const kSpinnerClass;
extern const char* const kEditClass;
extern const char* const kButtonClass;
extern const char* const kSwatchClass;

// Where a class keeps its state in the window's storage: CustEdit after what the
// edit field it builds on keeps there.
int StateSlot(const char* className);
// The state of a live control of the class; null for any other window.
void* ControlState(HWND window, const char* className);
template <class State>
State* StateOf(HWND window, const char* className) {
  return static_cast<State*>(ControlState(window, className));
}

// Spinners: sets the value within the limits (rounded for integers), shows it in the
// linked edit, and notifies when asked and the value changed.
void SpinnerSetValue(HWND spinner, double value, bool notify, bool dragging);
void SpinnerShowValue(HWND spinner);
// The spinner's value as text: an integer, or a float with its trailing zeros cut.
std::string SpinnerText(const SpinnerState& s);

LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK CustEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK CustButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ColorSwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Takes the next colour picker answer, if any.
std::optional<COLORREF> NextColorPickerAnswer();

// Fills a rectangle with a colour.
void FillColor(HDC dc, const RECT& r, COLORREF color);

// Creates a control's state at WM_CREATE and deletes it at WM_NCDESTROY.
template <class State>
bool ManageState(HWND window, UINT message, const char* className) {
  const int slot = StateSlot(className);
  if (message == WM_CREATE) {
    SetWindowLongPtr(window, slot, reinterpret_cast<LONG_PTR>(new State));
    return true;
  }
  if (message == WM_NCDESTROY) {
    delete reinterpret_cast<State*>(GetWindowLongPtr(window, slot));
    SetWindowLongPtr(window, slot, 0);
    return true;
  }
  return false;
}
