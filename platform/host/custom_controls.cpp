// Registration of the custom control classes and the interfaces over their windows.
#include "host/custom_controls.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "custom_control_state.h"

const char* const kSpinnerClass = "SpinnerControl";
const char* const kEditClass = "CustEdit";
const char* const kButtonClass = "CustButton";
const char* const kSwatchClass = "ColorSwatch";

namespace {

int initCount = 0;
HINSTANCE lastInstance = nullptr;
// Raised and lowered only by ControlInterface's constructor and destructor, so it returns to 0
// when each Get has had its Release.
int interfacesInUse = 0;

// A function-local static is built on first call, so answers can be queued even while other
// globals are being initialised. An empty optional in the queue stands for a cancel.
std::deque<std::optional<COLORREF>>& PickerAnswers() {
  static std::deque<std::optional<COLORREF>> answers;
  return answers;
}

void Register(const char* name, WNDPROC proc) {
  WNDCLASSEX wc;
  // A global class can be created by name from other modules too, for example by a plug-in's
  // dialog template.
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  // Room for one pointer at the state slot. With 8-byte pointers a class with slot 0 asks for 8
  // bytes, and an edit whose base class uses 8 asks for 16.
  wc.cbWndExtra = StateSlot(name) + static_cast<int>(sizeof(LONG_PTR));
  wc.hInstance = lastInstance;
  wc.lpszClassName = name;
  RegisterClassEx(&wc);
}

// Cuts text that is too long and always terminates it: "Spinner" with count 4 gives "Spi". With a
// null buffer or a count below 1 nothing is written.
void CopyText(const std::string& text, MCHAR* out, int count) {
  if (out == nullptr || count <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(count - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The extra character holds the terminator. The reported length can be more than the text copied,
// so the string is cut at the first zero; an invalid window gives an empty string.
std::string WindowText(HWND window) {
  std::string text(static_cast<size_t>(std::max(GetWindowTextLength(window), 0)) + 1, '\0');
  GetWindowText(window, text.data(), static_cast<int>(text.size()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The part every interface shares: the window it is over, counted while acquired.
template <class Base>
class ControlInterface : public Base {
 public:
  explicit ControlInterface(HWND window) : window_(window) { ++interfacesInUse; }
  ~ControlInterface() override { --interfacesInUse; }
  // Checked on each call, because the window can go before the interface does. The raw window_ is
  // otherwise passed only to StateOf, which makes its own check.
  HWND GetHwnd() override { return IsWindow(window_) ? window_ : nullptr; }
  void Enable(BOOL onOff) override { EnableWindow(GetHwnd(), onOff); }
  void Disable() override { EnableWindow(GetHwnd(), FALSE); }
  BOOL IsEnabled() override { return IsWindowEnabled(GetHwnd()); }

 protected:
  HWND window_;
};

// Holds no value itself: reads and writes go to the SpinnerState kept in the window, so several
// interfaces over one spinner agree.
class Spinner final : public ControlInterface<ISpinnerControl> {
 public:
  using ControlInterface::ControlInterface;
  float GetFVal() override { return s() ? static_cast<float>(s()->value) : 0.f; }
  // Rounds to the nearest integer, with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  int GetIVal() override { return s() ? static_cast<int>(std::lround(s()->value)) : 0; }
  void SetAutoScale(BOOL on) override {
    if (s()) s()->autoScale = on != FALSE;
  }
  void SetScale(float scale) override {
    if (s()) s()->scale = scale;
  }
  void SetValue(float value, int notify) override { SpinnerSetValue(GetHwnd(), value, notify != 0, false); }
  void SetValue(int value, int notify) override { SpinnerSetValue(GetHwnd(), value, notify != 0, false); }
  void SetLimits(int min, int max, int limitCurrent) override { setLimits(min, max, limitCurrent); }
  void SetLimits(float min, float max, int limitCurrent) override { setLimits(min, max, limitCurrent); }
  void LinkToEdit(HWND edit, EditSpinnerType type) override {
    SpinnerState* spinner = s();
    EditState* e = StateOf<EditState>(edit, kEditClass);
    // Both ends must be live controls before either is changed, so a failed call never leaves a
    // link in one direction.
    if (spinner == nullptr || e == nullptr) return;
    spinner->edit = edit;
    // Set before SpinnerSetValue below, so that the present value is handled as the new kind.
    spinner->integer = type == EDITTYPE_INT || type == EDITTYPE_POS_INT;
    e->spinner = GetHwnd();
    // Runs the present value through the setter again now that the edit and the number kind are in
    // place, without notifying the parent.
    SpinnerSetValue(GetHwnd(), spinner->value, false, false);
  }

 private:
  SpinnerState* s() { return StateOf<SpinnerState>(window_, kSpinnerClass); }
  void setLimits(double min, double max, int limitCurrent) {
    SpinnerState* spinner = s();
    if (spinner == nullptr) return;
    spinner->min = min;
    spinner->max = max;
    // With limitCurrent 0 the present value stays as it is, even outside the new limits.
    if (limitCurrent) SpinnerSetValue(GetHwnd(), spinner->value, false, false);
  }
};

class CustEdit final : public ControlInterface<ICustEdit> {
 public:
  using ControlInterface::ControlInterface;
  void GetText(MCHAR* text, int count) override { CopyText(WindowText(GetHwnd()), text, count); }
  void SetText(const MCHAR* text) override { SetWindowText(GetHwnd(), text ? text : ""); }
  void SetText(int value) override { SetText(std::to_string(value).c_str()); }
  void SetText(float value, int precision) override {
    // The largest float has 39 digits before the point, so 64 characters are ample at the default
    // precision; snprintf cuts anything longer.
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", precision, static_cast<double>(value));
    SetText(text);
  }
  // The fraction is dropped, not rounded, and still counts as valid: "2.9" gives 2 with valid
  // TRUE.
  int GetInt(BOOL* valid) override { return static_cast<int>(number(valid)); }
  float GetFloat(BOOL* valid) override { return static_cast<float>(number(valid)); }
  BOOL HasFocus() override { return GetHwnd() != nullptr && GetFocus() == GetHwnd() ? TRUE : FALSE; }

 private:
  double number(BOOL* valid) {
    const std::string text = WindowText(GetHwnd());
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number. "12" passes; "12 mm" stops at the space and an empty field
    // consumes nothing, so both give 0 with valid FALSE.
    const bool ok = end != text.c_str() && *end == '\0';
    if (valid) *valid = ok ? TRUE : FALSE;
    return ok ? value : 0.0;
  }
};

class CustButton final : public ControlInterface<ICustButton> {
 public:
  using ControlInterface::ControlInterface;
  void SetType(CustButType type) override {
    if (s()) s()->type = type;
  }
  void SetCheck(BOOL checked) override {
    // Comparing with FALSE makes any nonzero BOOL count as checked. Setting the state it already
    // has causes no repaint, and the parent is not notified either way.
    if (s() == nullptr || s()->checked == (checked != FALSE)) return;
    s()->checked = checked != FALSE;
    InvalidateRect(GetHwnd(), nullptr, TRUE);
  }
  BOOL IsChecked() override { return s() && s()->checked ? TRUE : FALSE; }
  void SetHighlightColor(COLORREF color) override {
    if (s()) s()->highlight = color;
    InvalidateRect(GetHwnd(), nullptr, TRUE);
  }
  COLORREF GetHighlightColor() override { return s() ? s()->highlight : 0; }
  void SetText(const MCHAR* text) override { SetWindowText(GetHwnd(), text ? text : ""); }
  void GetText(MCHAR* text, int count) override { CopyText(WindowText(GetHwnd()), text, count); }

 private:
  ButtonState* s() { return StateOf<ButtonState>(window_, kButtonClass); }
};

class ColorSwatch final : public ControlInterface<IColorSwatch> {
 public:
  using ControlInterface::ControlInterface;
  // Returns the previous colour. A window that is gone gives 0, which is also the value of black,
  // so the result cannot serve as an error check.
  COLORREF SetColor(COLORREF color, int notify) override {
    SwatchState* swatch = s();
    if (swatch == nullptr) return 0;
    const COLORREF old = swatch->color;
    swatch->color = color & 0x00FFFFFF;
    InvalidateRect(GetHwnd(), nullptr, TRUE);
    // The new colour is already stored, so a parent that reads it in its handler sees it. Only the
    // local copy of the old colour is used after the send, as the handler may destroy the window.
    if (notify) {
      SendMessage(GetParent(GetHwnd()), CC_COLOR_CHANGE, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(GetHwnd())), TRUE),
                  reinterpret_cast<LPARAM>(GetHwnd()));
    }
    return old;
  }
  COLORREF GetColor() override { return s() ? s()->color : 0; }
  // Not part of IColorSwatch, so it can be called only through the concrete class, as
  // GetIColorSwatch with a name does.
  void Name(const MCHAR* name) {
    if (s()) s()->name = name ? name : "";
  }

 private:
  SwatchState* s() { return StateOf<SwatchState>(window_, kSwatchClass); }
};

}  // namespace

// CustEdit's state starts after the bytes the system's Edit class reserves; at slot 0 it would
// overwrite them. Registration, creation and lookup all take the slot from here and must agree.
int StateSlot(const char* className) {
  if (std::strcmp(className, kEditClass) != 0) return 0;
  WNDCLASSEX edit;
  return GetClassInfoEx(nullptr, "Edit", &edit) ? edit.cbWndExtra : 0;
}

// The class name is compared before the slot is read, because another class's window storage would
// hold something else. A longer name is cut to 31 characters and so cannot match. The result is
// also null before WM_CREATE has stored a state and after WM_NCDESTROY has cleared it.
void* ControlState(HWND window, const char* className) {
  if (!IsWindow(window)) return nullptr;
  char name[32];
  GetClassNameA(window, name, sizeof(name));
  if (std::strcmp(name, className) != 0) return nullptr;
  return reinterpret_cast<void*>(GetWindowLongPtr(window, StateSlot(className)));
}

void FillColor(HDC dc, const RECT& r, COLORREF color) {
  // DC_BRUSH is a stock object that takes its colour from the device context, so no brush has to
  // be made or deleted for each fill.
  SelectObject(dc, GetStockObject(DC_BRUSH));
  SetDCBrushColor(dc, color);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void InitCustomControls(HINSTANCE instance) {
  ++initCount;
  // Must be set before the Register calls, which read it as the owning instance.
  lastInstance = instance;
  Register(kSpinnerClass, SpinnerProc);
  Register(kEditClass, CustEditProc);
  Register(kButtonClass, CustButtonProc);
  Register(kSwatchClass, ColorSwatchProc);
}
int CustomControlsInitCount() { return initCount; }
HINSTANCE CustomControlsInstance() { return lastInstance; }

ISpinnerControl* GetISpinner(HWND window) {
  // Tested before allocating, so a window of another class neither costs an object nor raises the
  // in-use count.
  return ControlState(window, kSpinnerClass) ? new Spinner(window) : nullptr;
}
void ReleaseISpinner(ISpinnerControl* control) { delete control; }

ICustEdit* GetICustEdit(HWND window) { return ControlState(window, kEditClass) ? new CustEdit(window) : nullptr; }
void ReleaseICustEdit(ICustEdit* control) { delete control; }

ICustButton* GetICustButton(HWND window) {
  return ControlState(window, kButtonClass) ? new CustButton(window) : nullptr;
}
void ReleaseICustButton(ICustButton* control) { delete control; }

IColorSwatch* GetIColorSwatch(HWND window) {
  return ControlState(window, kSwatchClass) ? new ColorSwatch(window) : nullptr;
}
IColorSwatch* GetIColorSwatch(HWND window, COLORREF col, const MCHAR* name) {
  // The cast holds because the one-argument overload makes only ColorSwatch objects; null stays
  // null and is tested next.
  auto* swatch = static_cast<ColorSwatch*>(GetIColorSwatch(window));
  if (swatch == nullptr) return nullptr;
  // Set without notifying, so acquiring the swatch does not look like a user's choice to the
  // parent.
  swatch->SetColor(col, FALSE);
  swatch->Name(name);
  return swatch;
}
void ReleaseIColorSwatch(IColorSwatch* control) { delete control; }

int CustomControlInterfacesInUse() { return interfacesInUse; }

void QueueColorPickerAnswer(std::optional<COLORREF> answer) { PickerAnswers().push_back(answer); }
void ClearColorPickerAnswers() { PickerAnswers().clear(); }

std::optional<COLORREF> NextColorPickerAnswer() {
  auto& answers = PickerAnswers();
  // No answer and a queued cancel give the same result, so a caller cannot tell them apart.
  if (answers.empty()) return std::nullopt;
  const std::optional<COLORREF> answer = answers.front();
  answers.pop_front();
  return answer;
}
