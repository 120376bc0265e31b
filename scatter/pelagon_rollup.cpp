// The scatter object's rollup: the "About" and "Parameters" pages of the command
// panel while the object is edited. The parameters procedure writes the object's
// members as the controls change and runs the update step after each change; the
// controls show the members as they were when the page opened.
#include <cstring>
#include <iterator>

#include "host/custom_controls.h"
#include "host/interface.h"
#include "resources/module_strings.h"
#include "scatter/pelagon.h"
#include "scatter/pelagon_params.h"
#include "scatter/pick_surface_node.h"
#include "scatter/placement.h"
#include "win/commdlg.h"

namespace {

constexpr int kAboutDialog = 115;
constexpr int kParamsDialog = 114;
constexpr int kRollupCategory = 4000;
constexpr COLORREF kButtonHighlight = 0xC0FF80;
// The browser offers maps only, with a "None" entry that clears the mask, and hands back an
// instance rather than a copy.
constexpr DWORD kBrowseMasks = BROWSE_MAPSONLY | BROWSE_INCNONE | BROWSE_INSTANCEONLY;  // 14
// A marker compared by equality, not a usable scale, so no row can ask for a fixed scale of 0.
constexpr float kAutoScale = 0.f;

// Controls.
constexpr int kSurfaceButton = 1022;
constexpr int kCountMaskButton = 1023;
constexpr int kProxyEdit = 1024;
constexpr int kProxyBrowse = 1025;
constexpr int kManual = 1026;
constexpr int kScaleMaskButton = 1027;
// The ids of a radio group run without gaps, and the member's value is the id minus the first one:
// 1088, which has no name here, is preview mode 1, and 1089 is mode 2.
constexpr int kPreviewNone = 1087, kPreviewPyramid = 1089;
constexpr int kCountMaskOn = 1092, kPivotToCenter = 1095, kAutoUpdate = 1096, kScaleMaskOn = 1097;
constexpr int kFractionalFrames = 1108;
constexpr int kOrientationX = 1110, kOrientationMinusZ = 1115;
constexpr int kLoop = 1116, kPingPong = 1117;

// One spinner with its edit field, the member it edits and its scale (kAutoScale:
// the host's automatic scale). The limits are the member's (pelagon_params.h).
struct SpinnerRow {
  int edit, spinner;
  // Points at the object's member that holds the control while the page is open; null there means
  // no control.
  ISpinnerControl* Pelagon::*control;
  // Exactly one of the two is set in each row, and which one decides between integer and float
  // handling throughout.
  int Pelagon::*intMember;
  float Pelagon::*floatMember;
  float scale;
};

// A new spinner needs a row here and an entry for its member in the parameter tables; without the
// entry its limits would both be 0.
constexpr SpinnerRow kSpinners[] = {
    {1065, 1066, &Pelagon::countSpin, &Pelagon::count, nullptr, kAutoScale},
    {1090, 1091, &Pelagon::seedSpin, &Pelagon::seed, nullptr, 6.f},
    {1067, 1068, &Pelagon::scaleFromSpin, nullptr, &Pelagon::scaleFrom, kAutoScale},
    {1069, 1070, &Pelagon::scaleToSpin, nullptr, &Pelagon::scaleTo, kAutoScale},
    {1093, 1094, &Pelagon::minScaleSpin, nullptr, &Pelagon::minScale, kAutoScale},
    {1071, 1072, &Pelagon::rotateXSpin, nullptr, &Pelagon::rotateX, 0.3f},
    {1075, 1076, &Pelagon::rotateYSpin, nullptr, &Pelagon::rotateY, 0.3f},
    {1077, 1078, &Pelagon::rotateZSpin, nullptr, &Pelagon::rotateZ, 0.3f},
    {1079, 1080, &Pelagon::useNormalSpin, nullptr, &Pelagon::useNormal, kAutoScale},
    {1081, 1082, &Pelagon::moveXFromSpin, nullptr, &Pelagon::moveXFrom, kAutoScale},
    {1083, 1084, &Pelagon::moveYFromSpin, nullptr, &Pelagon::moveYFrom, kAutoScale},
    {1085, 1086, &Pelagon::moveZFromSpin, nullptr, &Pelagon::moveZFrom, kAutoScale},
    {1098, 1099, &Pelagon::moveXToSpin, nullptr, &Pelagon::moveXTo, kAutoScale},
    {1100, 1101, &Pelagon::moveYToSpin, nullptr, &Pelagon::moveYTo, kAutoScale},
    {1102, 1103, &Pelagon::moveZToSpin, nullptr, &Pelagon::moveZTo, kAutoScale},
    {1104, 1105, &Pelagon::samplesSpin, &Pelagon::samples, nullptr, kAutoScale},
    {1106, 1107, &Pelagon::speedSpin, nullptr, &Pelagon::speed, kAutoScale},
    {1073, 1074, &Pelagon::previewCountSpin, &Pelagon::previewCount, nullptr, kAutoScale},
    {1063, 1064, &Pelagon::dummySizeSpin, nullptr, &Pelagon::dummySize, kAutoScale},
};

// The check boxes and the members they toggle.
struct CheckRow {
  int id;
  BOOL Pelagon::*member;
};
constexpr CheckRow kChecks[] = {{kPivotToCenter, &Pelagon::movePivotToCenter},
                                {kCountMaskOn, &Pelagon::countMaskOn},
                                {kScaleMaskOn, &Pelagon::scaleMaskOn},
                                {kFractionalFrames, &Pelagon::fractionalFrames},
                                {kAutoUpdate, &Pelagon::autoUpdate}};

// The spinner's limits: those of the member's entry in the parameter tables.
void Limits(const SpinnerRow& row, double& r_min, double& r_max) {
  // The outputs are left alone when the member has no entry, so the caller sets them first.
  for (const IntParam& p : kIntParams) {
    if (row.intMember && p.member == row.intMember) {
      r_min = p.min;
      r_max = p.max;
    }
  }
  for (const FloatParam& p : kFloatParams) {
    if (row.floatMember && p.member == row.floatMember) {
      r_min = p.min;
      r_max = p.max;
    }
  }
}

// Either half of the pair finds the row, since a notification may carry the edit field's id or the
// spinner's.
const SpinnerRow* RowOf(int id) {
  for (const SpinnerRow& row : kSpinners) {
    if (row.edit == id || row.spinner == id) return &row;
  }
  return nullptr;
}

const MCHAR* NoneText() {
  const MCHAR* none = GetString(IDS_NONE);
  return none ? none : "None";
}

void ShowMapName(ICustButton* button, Texmap* map) {
  if (button) button->SetText(map ? map->GetName().c_str() : NoneText());
}

void SetUpSpinner(HWND window, Pelagon& o, const SpinnerRow& row) {
  ISpinnerControl* spin = GetISpinner(GetDlgItem(window, row.spinner));
  // Stored even when null, so that ValueChanged and Release can tell that the control is missing.
  o.*row.control = spin;
  if (spin == nullptr) return;
  double min = 0, max = 0;
  Limits(row, min, max);
  spin->LinkToEdit(GetDlgItem(window, row.edit), row.intMember ? EDITTYPE_INT : EDITTYPE_FLOAT);
  if (row.intMember) {
    spin->SetLimits(static_cast<int>(min), static_cast<int>(max), FALSE);
  } else {
    spin->SetLimits(static_cast<float>(min), static_cast<float>(max), FALSE);
  }
  if (row.scale == kAutoScale) spin->SetAutoScale(TRUE);
  else spin->SetScale(row.scale);
  // FALSE asks for no notification: the value comes from the member and must not go back through
  // ValueChanged and start a placement.
  if (row.intMember) spin->SetValue(o.*row.intMember, FALSE);
  else spin->SetValue(o.*row.floatMember, FALSE);
}

ICustButton* SetUpMaskButton(HWND window, int id, Texmap* map) {
  ICustButton* button = GetICustButton(GetDlgItem(window, id));
  if (button) button->SetHighlightColor(kButtonHighlight);
  ShowMapName(button, map);
  return button;
}

void SetUpControls(HWND window, Pelagon& o) {
  o.surfaceButton = GetICustButton(GetDlgItem(window, kSurfaceButton));
  if (o.surfaceButton) {
    o.surfaceButton->SetType(CBT_CHECK);
    o.surfaceButton->SetHighlightColor(kButtonHighlight);
  }
  ShowSurfaceName(o);
  o.countMaskButton = SetUpMaskButton(window, kCountMaskButton, o.countMask);
  o.scaleMaskButton = SetUpMaskButton(window, kScaleMaskButton, o.scaleMask);
  o.proxyEdit = GetICustEdit(GetDlgItem(window, kProxyEdit));
  if (o.proxyEdit) o.proxyEdit->SetText(o.proxyFile);
  for (const SpinnerRow& row : kSpinners) SetUpSpinner(window, o, row);
  // The group's first id plus the member's value, the reverse of what Command does:
  // startOrientation 2 checks button 1112.
  CheckRadioButton(window, kOrientationX, kOrientationMinusZ, kOrientationX + o.startOrientation);
  CheckRadioButton(window, kPreviewNone, kPreviewPyramid, kPreviewNone + o.previewMode);
  // A loop mode other than 0 or 1 gives id 0, which matches neither button, so none is shown as
  // chosen.
  CheckRadioButton(window, kLoop, kPingPong, o.loopMode == 0 ? kLoop : o.loopMode == 1 ? kPingPong : 0);
  for (const CheckRow& c : kChecks) CheckDlgButton(window, c.id, o.*c.member ? BST_CHECKED : BST_UNCHECKED);
}

template <class Control>
void Release(Control*& control, void (*release)(Control*)) {
  // Setting the member to null makes a second release do nothing and lets later messages see that
  // the control is gone.
  if (control) release(control);
  control = nullptr;
}

void ReleaseControls(Pelagon& o) {
  Release(o.surfaceButton, ReleaseICustButton);
  Release(o.proxyEdit, ReleaseICustEdit);
  for (const SpinnerRow& row : kSpinners) {
    Release(o.*row.control, ReleaseISpinner);
    // The mask buttons have no row of their own and are released along with these two spinners, so
    // removing either row from kSpinners would leave a button unreleased.
    if (row.control == &Pelagon::countSpin) Release(o.countMaskButton, ReleaseICustButton);
    if (row.control == &Pelagon::scaleToSpin) Release(o.scaleMaskButton, ReleaseICustButton);
  }
}

// The map browser for one mask; a cancel keeps the mask (and gives back a map the
// browser made for nothing).
void BrowseMask(Pelagon& o, Texmap* Pelagon::*mask, ICustButton* button) {
  Interface* ip = Pelagon::editInterface;
  if (ip == nullptr) return;
  BOOL newMap = FALSE, cancel = FALSE;
  MtlBase* chosen = ip->DoMaterialBrowseDlg(o.paramsRollup, kBrowseMasks, newMap, cancel);
  if (cancel) {
    if (newMap && chosen) chosen->MaybeAutoDelete();
    return;
  }
  // Choosing "None" arrives as null and clears the mask; anything that is not a texture map is
  // treated alike.
  Texmap* map = chosen && chosen->SuperClassID() == TEXMAP_CLASS_ID ? static_cast<Texmap*>(chosen) : nullptr;
  o.*mask = map;
  ShowMapName(button, map);
}

// The open-file dialog for the proxy; OK or cancel, dependents hear of it and the
// viewports redraw.
void BrowseProxyFile(Pelagon& o) {
  Interface* ip = Pelagon::editInterface;
  // 256 bytes with the terminator, which limits what the dialog can return and fits the 1024 bytes
  // of proxyFile.
  char file[256] = "";
  OPENFILENAME ofn;
  ofn.hwndOwner = ip ? ip->GetMAXHWnd() : nullptr;
  ofn.lpstrFilter = "vrmesh\0*.vrmesh\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof(file);
  ofn.lpstrInitialDir = o.proxyFile;
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (GetOpenFileName(&ofn)) {
    std::memcpy(o.proxyFile, file, std::strlen(file) + 1);
    if (o.proxyEdit) o.proxyEdit->SetText(o.proxyFile);
  }
  o.NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  if (ip) ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

// WM_COMMAND by control; false for a control that changes nothing.
bool Command(HWND window, Pelagon& o, int id) {
  // True makes ParamsDlgProc run UpdatePlacement, also after a cancelled browse, as the browse
  // functions report no outcome.
  switch (id) {
    case kSurfaceButton:
      // The pick mode is one shared instance, so it learns its object before it is started;
      // EndEditParams compares the same pointer to end only this object's pick.
      ThePickSurfaceNode().object = &o;
      if (Pelagon::editInterface) Pelagon::editInterface->SetPickMode(&ThePickSurfaceNode());
      return true;
    case kCountMaskButton: BrowseMask(o, &Pelagon::countMask, o.countMaskButton); return true;
    case kScaleMaskButton: BrowseMask(o, &Pelagon::scaleMask, o.scaleMaskButton); return true;
    case kProxyBrowse: BrowseProxyFile(o); return true;
    // The placement has just been run, so false keeps the caller from running the update step as
    // well.
    case kManual: PlaceInstances(o); return false;
    case kLoop:
    case kPingPong:
      o.loopMode = id == kLoop ? 0 : 1;
      CheckRadioButton(window, kLoop, kPingPong, id);
      return true;
    default: break;
  }
  if (id >= kPreviewNone && id <= kPreviewPyramid) {
    o.previewMode = id - kPreviewNone;
    CheckRadioButton(window, kPreviewNone, kPreviewPyramid, id);
    return true;
  }
  if (id >= kOrientationX && id <= kOrientationMinusZ) {
    o.startOrientation = id - kOrientationX;
    CheckRadioButton(window, kOrientationX, kOrientationMinusZ, id);
    return true;
  }
  for (const CheckRow& c : kChecks) {
    if (c.id != id) continue;
    // The member is toggled and the box then set from it, so the two agree whatever the control
    // did by itself.
    o.*c.member = o.*c.member ? FALSE : TRUE;
    CheckDlgButton(window, id, o.*c.member ? BST_CHECKED : BST_UNCHECKED);
    return true;
  }
  return false;
}

// A value notification by control; false for a control that edits no member.
bool ValueChanged(Pelagon& o, int id) {
  if (id == kProxyEdit) {
    if (o.proxyEdit) o.proxyEdit->GetText(o.proxyFile, kProxyFileSize);
    return true;
  }
  const SpinnerRow* row = RowOf(id);
  if (row == nullptr) return false;
  ISpinnerControl* spin = o.*row->control;
  // Null when the control was not found or has been released; the member then keeps its value.
  if (spin == nullptr) return false;
  if (row->intMember) o.*row->intMember = spin->GetIVal();
  else o.*row->floatMember = spin->GetFVal();
  return true;
}

// Null until WM_INITDIALOG has stored the pointer, so ParamsDlgProc ignores messages that arrive
// earlier.
Pelagon* ObjectOf(HWND window) { return reinterpret_cast<Pelagon*>(GetWindowLongPtr(window, GWLP_USERDATA)); }

INT_PTR CALLBACK AboutDlgProc(HWND window, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtr(window, GWLP_USERDATA, lParam);
  return FALSE;
}

// Set-up stores the object in the window, and later messages find it there. A control message
// changes the member first and runs UpdatePlacement after it, so the update step sees the new
// value.
INT_PTR CALLBACK ParamsDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* o = reinterpret_cast<Pelagon*>(lParam);
    SetWindowLongPtr(window, GWLP_USERDATA, lParam);
    if (o == nullptr) return FALSE;
    o->paramsRollup = window;
    SetUpControls(window, *o);
    return FALSE;
  }
  Pelagon* o = ObjectOf(window);
  if (o == nullptr) return FALSE;
  // An exception must not pass through the window system's callback, so it ends here.
  try {
    switch (message) {
      // The controls have to be handed back while the object can still be reached from the window.
      case WM_DESTROY: ReleaseControls(*o); break;
      case WM_COMMAND:
        if (Command(window, *o, LOWORD(wParam))) UpdatePlacement(*o);
        break;
      case CC_SPINNER_CHANGE:
      case CC_SPINNER_BUTTONUP:
      case WM_CUSTEDIT_ENTER:
        if (ValueChanged(*o, LOWORD(wParam))) UpdatePlacement(*o);
        break;
      default: break;
    }
  } catch (...) {
    o->clearInstances();  // out of memory while placing: no instances rather than some
  }
  return FALSE;
}

}  // namespace

void Pelagon::BeginEditParams(IObjParam* ip, ULONG /*flags*/, Animatable* /*prev*/) {
  if (ip == nullptr) return;
  // Set before the pages are added, because their procedures can run from then on and use it.
  editInterface = ip;
  const HINSTANCE module = PelagonModuleHandle();
  aboutRollup = ip->AddRollupPage(module, MAKEINTRESOURCE(kAboutDialog), AboutDlgProc, GetString(IDS_ABOUT),
                                  reinterpret_cast<LPARAM>(this), 0, kRollupCategory);
  if (aboutRollup) SetWindowLongPtr(aboutRollup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  paramsRollup = ip->AddRollupPage(module, MAKEINTRESOURCE(kParamsDialog), ParamsDlgProc, GetString(IDS_PARAMS),
                                   reinterpret_cast<LPARAM>(this), 0, kRollupCategory);
  if (paramsRollup) SetWindowLongPtr(paramsRollup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void Pelagon::EndEditParams(IObjParam* ip, ULONG /*flags*/, Animatable* /*next*/) {
  // Without an interface from the caller, the one kept by BeginEditParams closes the pages; with
  // neither there is nothing to close.
  if (ip == nullptr) ip = editInterface;
  if (ip == nullptr) return;
  // A surface pick for this object ends while its button is still there to show it.
  if (ip->GetCurPickMode() == &ThePickSurfaceNode() && ThePickSurfaceNode().object == this) ip->ClearPickMode();
  if (paramsRollup) {
    // Destroying the page sends it WM_DESTROY, which runs ReleaseControls on this object, so the
    // object must still be whole here.
    ip->DeleteRollupPage(paramsRollup);
    paramsRollup = nullptr;
  }
  if (aboutRollup) {
    ip->DeleteRollupPage(aboutRollup);
    aboutRollup = nullptr;
  }
  // Cleared only after the pages are gone, since their procedures look it up and it is shared by
  // all objects.
  editInterface = nullptr;
}
