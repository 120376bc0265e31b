// The host's custom controls: spinners, edit fields, buttons and colour swatches,
// as window classes (SpinnerControl, CustEdit, CustButton, ColorSwatch) that
// InitCustomControls registers, and the interfaces a plug-in acquires over one
// control's window with Get... and gives back with Release... . An interface only
// refers to its window: it is safe to use after the window is gone (it then does
// nothing and answers zeros), and each acquisition is its own allocation, so an
// interface that is never released is a leak. Notifications go to the control's
// parent window with the control's id in the low word of wParam and its window in
// lParam:
//   CC_SPINNER_CHANGE      a spinner's value changed; high word TRUE while dragging
//   CC_SPINNER_BUTTONDOWN  a spinner's button was pressed
//   CC_SPINNER_BUTTONUP    it was released; high word FALSE when the drag was cancelled
//   CC_COLOR_CHANGE        a swatch's colour was chosen; high word TRUE
//   WM_CUSTEDIT_ENTER      Enter was pressed in an edit field
// Buttons send WM_COMMAND with BN_CLICKED. A spinner linked to an edit field shows
// its value there, and takes the value typed into it (within its limits) on Enter.
#pragma once

#include <optional>

#include "host/max_types.h"
#include "win/winuser.h"

void InitCustomControls(HINSTANCE instance);
int CustomControlsInitCount();
HINSTANCE CustomControlsInstance();  // the instance of the last initialisation

constexpr UINT CC_SPINNER_CHANGE = WM_USER + 600;
constexpr UINT CC_SPINNER_BUTTONDOWN = WM_USER + 601;
constexpr UINT CC_SPINNER_BUTTONUP = WM_USER + 602;
constexpr UINT CC_COLOR_CHANGE = WM_USER + 603;
constexpr UINT WM_CUSTEDIT_ENTER = WM_USER + 685;

enum EditSpinnerType {
  EDITTYPE_INT = 1,
  EDITTYPE_FLOAT = 2,
  EDITTYPE_UNIVERSE = 3,  // a float in scene units
  EDITTYPE_POS_INT = 4,
  EDITTYPE_POS_FLOAT = 5,
};

class ICustomControl {
 public:
  virtual ~ICustomControl() = default;
  virtual HWND GetHwnd() = 0;
  virtual void Enable(BOOL onOff = TRUE) = 0;
  virtual void Disable() = 0;
  virtual BOOL IsEnabled() = 0;
};

// A value that the user drags with the mouse (up: larger; scale per pixel) or
// steps with a click on its upper or lower half. The value is kept within the
// limits; it is an integer when linked to an edit as EDITTYPE_INT or _POS_INT.
class ISpinnerControl : public ICustomControl {
 public:
  virtual float GetFVal() = 0;
  virtual int GetIVal() = 0;
  // Automatic scale: a step of 1% of the value at the press, at least 0.1 (1 for
  // integers).
  virtual void SetAutoScale(BOOL on = TRUE) = 0;
  virtual void SetScale(float scale) = 0;
  // Sets the value within the limits; with notify, sends CC_SPINNER_CHANGE.
  virtual void SetValue(float value, int notify) = 0;
  virtual void SetValue(int value, int notify) = 0;
  // limitCurrent: whether the present value is brought within the new limits now.
  virtual void SetLimits(int min, int max, int limitCurrent = TRUE) = 0;
  virtual void SetLimits(float min, float max, int limitCurrent = TRUE) = 0;
  virtual void LinkToEdit(HWND edit, EditSpinnerType type) = 0;
};

class ICustEdit : public ICustomControl {
 public:
  // Copies at most count - 1 characters and a terminator.
  virtual void GetText(MCHAR* text, int count) = 0;
  virtual void SetText(const MCHAR* text) = 0;
  virtual void SetText(int value) = 0;
  virtual void SetText(float value, int precision = 3) = 0;
  virtual int GetInt(BOOL* valid = nullptr) = 0;
  virtual float GetFloat(BOOL* valid = nullptr) = 0;
  virtual BOOL HasFocus() = 0;
};

enum CustButType { CBT_PUSH = 0, CBT_CHECK = 1 };

// A push button, or a check button that stays pressed (in its highlight colour)
// until clicked again or unchecked.
class ICustButton : public ICustomControl {
 public:
  virtual void SetType(CustButType type) = 0;
  virtual void SetCheck(BOOL checked) = 0;
  virtual BOOL IsChecked() = 0;
  virtual void SetHighlightColor(COLORREF color) = 0;
  virtual COLORREF GetHighlightColor() = 0;
  virtual void SetText(const MCHAR* text) = 0;
  virtual void GetText(MCHAR* text, int count) = 0;
};

// A colour field; a click opens the colour picker (QueueColorPickerAnswer).
class IColorSwatch : public ICustomControl {
 public:
  virtual COLORREF SetColor(COLORREF color, int notify = FALSE) = 0;
  virtual COLORREF GetColor() = 0;
};

// Null when the window is not a control of that class.
ISpinnerControl* GetISpinner(HWND window);
void ReleaseISpinner(ISpinnerControl* control);
ICustEdit* GetICustEdit(HWND window);
void ReleaseICustEdit(ICustEdit* control);
ICustButton* GetICustButton(HWND window);
void ReleaseICustButton(ICustButton* control);
IColorSwatch* GetIColorSwatch(HWND window);
// Sets the swatch to col and names its colour picker.
IColorSwatch* GetIColorSwatch(HWND window, COLORREF col, const MCHAR* name);
void ReleaseIColorSwatch(IColorSwatch* control);
// Control interfaces acquired and not yet released, of every kind.
int CustomControlInterfacesInUse();

// The colour picker that a swatch opens, answered by a caller: each click on a
// swatch takes the next answer (a colour, or std::nullopt for a cancel); with none
// queued the user cancels.
void QueueColorPickerAnswer(std::optional<COLORREF> answer);
void ClearColorPickerAnswers();
