// Dialogs made from the templates of a module's resource script, and the dialog
// helpers over their controls.
#include <string>

#include "win/bitmap_font.h"
#include "win/resource_script.h"
#include "window_internal.h"

namespace {

// Builds dialog windows and their controls from parsed templates, and gives helpers that reach the
// controls by id. CreateDialogParamA looks a template up by number and passes it to
// CreateDialogIndirectParamA, which makes the window, its font and the controls, and only then
// attaches the caller's procedure and sends WM_INITDIALOG. With a procedure attached,
// DialogWindowProc offers it each message before DefWindowProc. Template positions are in dialog
// units and become pixels through one routine that rounds halves away from zero: 6 / 4 gives 2 and
// -6 / 4 gives -2.
constexpr int MulDivRound(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  return static_cast<int>((product >= 0 ? product + denominator / 2 : product - denominator / 2) / denominator);
}

int UnitsToPixelsX(int units) { return MulDivRound(units, kFontBaseUnitX, 4); }
int UnitsToPixelsY(int units) { return MulDivRound(units, kFontBaseUnitY, 8); }

// The class and the style a template statement stands for, as a resource compiler
// makes them: the statement's own defaults and what the template adds.
struct ControlClass {
  const char* className;
  DWORD style;
};

// Kinds are compared exactly, and one not listed takes the class name the control itself carries.
// That pointer belongs to c, so the result must not outlive it.
ControlClass ClassOf(const DialogControl& c) {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  if (c.kind == "LTEXT") return {"Static", child | WS_GROUP | SS_LEFT};
  if (c.kind == "RTEXT") return {"Static", child | WS_GROUP | SS_RIGHT};
  if (c.kind == "CTEXT") return {"Static", child | WS_GROUP | SS_CENTER};
  if (c.kind == "GROUPBOX") return {"Button", child | BS_GROUPBOX};
  if (c.kind == "PUSHBUTTON") return {"Button", child | WS_TABSTOP | BS_PUSHBUTTON};
  if (c.kind == "DEFPUSHBUTTON") return {"Button", child | WS_TABSTOP | BS_DEFPUSHBUTTON};
  if (c.kind == "CHECKBOX") return {"Button", child | WS_TABSTOP | BS_CHECKBOX};
  if (c.kind == "AUTOCHECKBOX") return {"Button", child | WS_TABSTOP | BS_AUTOCHECKBOX};
  if (c.kind == "RADIOBUTTON") return {"Button", child | BS_RADIOBUTTON};
  if (c.kind == "AUTORADIOBUTTON") return {"Button", child | BS_AUTORADIOBUTTON};
  if (c.kind == "EDITTEXT") return {"Edit", child | WS_TABSTOP | WS_BORDER | ES_LEFT};
  return {c.className.c_str(), child};
}

bool CreateControls(HWND dialog, const DialogTemplate& t) {
  for (const DialogControl& c : t.controls) {
    const ControlClass cls = ClassOf(c);
    // notStyle is taken out last, so it can remove a default such as WS_VISIBLE as well as a bit
    // of c.style.
    const DWORD style = (cls.style | c.style) & ~c.notStyle;
    const int x = UnitsToPixelsX(c.x), y = UnitsToPixelsY(c.y);
    // Both edges are rounded and then subtracted, so controls that touch in units also touch in
    // pixels. With a base unit of 6, x 1 and width 1 give edges 2 and 3, so a width of 1, where
    // rounding the width alone would give 2.
    const int width = UnitsToPixelsX(c.x + c.width) - x, height = UnitsToPixelsY(c.y + c.height) - y;
    HWND control = CreateWindowExA(0, cls.className, c.text.c_str(), style, x, y, width, height, dialog,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(c.id)), dialog->instance, nullptr);
    if (control == nullptr) return false;
    SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(dialog->dialogFont), FALSE);
  }
  return true;
}

HWND FirstTabStop(HWND dialog) {
  for (HWND child : dialog->children) {
    if (child->style & WS_TABSTOP) return child;
  }
  return nullptr;
}

}  // namespace

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window->dialogProc) {
    const INT_PTR handled = window->dialogProc(window, message, wParam, lParam);
    // The procedure may have destroyed the window, so no field of it may be read before this
    // check.
    if (!IsLiveWindow(window)) return 0;
    // For WM_INITDIALOG the procedure's own value is the answer; for other messages it only says
    // "handled", and the answer is dialogResult.
    if (handled) return message == WM_INITDIALOG ? handled : window->dialogResult;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM initParam) {
  const ResourceScript* resources = ModuleResources(instance);
  if (resources == nullptr || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const auto it = resources->dialogs.find(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
  if (it == resources->dialogs.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateDialogIndirectParamA(instance, &it->second, parent, procedure, initParam);
}

// A fontSize of zero or less counts as 8 points: (8 * 96 + 36) / 72 = 11, so the font height is
// -11. The result is also null when the procedure destroys the dialog during WM_INITDIALOG.
HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* dialogTemplate, HWND parent,
                                DLGPROC procedure, LPARAM initParam) {
  if (dialogTemplate == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DialogTemplate& t = *dialogTemplate;
  const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
  HWND dialog = CreateWindowExA(0, "#32770", t.caption.c_str(), style, UnitsToPixelsX(t.x), UnitsToPixelsY(t.y),
                                UnitsToPixelsX(t.width), UnitsToPixelsY(t.height), parent, nullptr, instance, nullptr);
  if (dialog == nullptr) return nullptr;
  // The template's point size at 96 pixels per inch, as a character height.
  dialog->dialogFont = CreateFontA(-MulDivRound(t.fontSize > 0 ? t.fontSize : 8, 96, 72), 0, 0, 0, 400, 0, 0, 0, 0, 0,
                                   0, 0, 0, t.fontName.empty() ? "MS Shell Dlg" : t.fontName.c_str());
  dialog->font = dialog->dialogFont;
  if (!CreateControls(dialog, t)) {
    // DestroyWindow may change the last error, so the cause of the failure is kept and put back.
    const DWORD error = GetLastError();
    DestroyWindow(dialog);
    SetLastError(error);
    return nullptr;
  }
  dialog->dialogProc = procedure;
  SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(dialog)), initParam);
  return IsLiveWindow(dialog) ? dialog : nullptr;
}

// Edges are converted one by one, as CreateControls does, so a mapped rectangle lines up with a
// control given the same units.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!IsLiveWindow(dialog) || rect == nullptr) return FALSE;
  rect->left = UnitsToPixelsX(rect->left);
  rect->right = UnitsToPixelsX(rect->right);
  rect->top = UnitsToPixelsY(rect->top);
  rect->bottom = UnitsToPixelsY(rect->bottom);
  return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) return FALSE;
  SendMessage(button, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

// Both ends of the range count. With first 10, last 12 and check 11, buttons 10 and 12 are cleared
// and 11 is set; a check outside the range clears them all.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!IsLiveWindow(dialog)) return FALSE;
  for (HWND child : dialog->children) {
    if (child->id >= first && child->id <= last) {
      SendMessage(child, BM_SETCHECK, child->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  return TRUE;
}
