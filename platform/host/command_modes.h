// The host's command modes in the viewports: creating an object with the mouse
// through its creation callback, and picking a node through a pick callback with a
// node filter. Mouse messages reach a viewport's window (ViewExp::GetHWnd) and go to
// the mode that is active: a pick mode first, then a creation.
//
// Creation: the first press in a viewport makes the object through its class
// descriptor and a node for it, and calls the object's CreateMouseCallBack with
// MOUSE_POINT and point 0; moves call it with MOUSE_MOVE, each press and release
// with MOUSE_POINT and the next point (releases only in the default click mode); a
// right click aborts with MOUSE_ABORT. After each call the node takes the creation
// matrix as its transform. CREATE_STOP ends the creation with the node selected
// (and starts the next when the callback asks for it), CREATE_ABORT deletes the node.
#pragma once

#include "host/graphics_window.h"
#include "host/object.h"
#include "win/winuser.h"

class ClassDesc;
class INode;
struct HICON__;
using HCURSOR = HICON__*;

// Creation mouse messages and answers.
constexpr int MOUSE_ABORT = 0;
constexpr int MOUSE_POINT = 1;
constexpr int MOUSE_MOVE = 2;
constexpr int MOUSE_DBLCLICK = 3;
constexpr int MOUSE_FREEMOVE = 6;
constexpr int CREATE_ABORT = -1;
constexpr int CREATE_STOP = 0;
constexpr int CREATE_CONTINUE = 1;
// Click modes a callback's override may choose.
constexpr int CLICK_MODE_DEFAULT = 0;  // press and release each make a point
constexpr int CLICK_DRAG_CLICK = 1;
constexpr int CLICK_MOVE_CLICK = 2;  // presses only
constexpr int CLICK_DOWN_POINT = 3;  // presses only

class CreateMouseCallBack {
 public:
  virtual ~CreateMouseCallBack() = default;
  // -> CREATE_ABORT, CREATE_STOP or CREATE_CONTINUE.
  virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
  virtual int override(int mode) { return mode; }
  virtual BOOL StartNewCreation() { return TRUE; }
  virtual BOOL TolerateOrthoMode() { return FALSE; }
};

class PickNodeCallback {
 public:
  virtual ~PickNodeCallback() = default;
  virtual BOOL Filter(INode* node) = 0;
};

// A press in the viewport: HitTest, and on a hit Pick, which ends the mode when it
// answers TRUE. A right click ends it when RightClick answers TRUE.
class PickModeCallback {
 public:
  virtual ~PickModeCallback() = default;
  virtual void* GetInterface(ULONG /*id*/) { return nullptr; }
  virtual BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) = 0;
  virtual BOOL Pick(IObjParam* ip, ViewExp* vpt) = 0;
  virtual BOOL PickAnimatable(Animatable* /*anim*/) { return TRUE; }
  virtual BOOL RightClick(IObjParam* /*ip*/, ViewExp* /*vpt*/) { return FALSE; }
  virtual void EnterMode(IObjParam* /*ip*/) {}
  virtual void ExitMode(IObjParam* /*ip*/) {}
  virtual HCURSOR GetDefCursor(IObjParam* /*ip*/) { return nullptr; }
  virtual HCURSOR GetHitCursor(IObjParam* /*ip*/) { return nullptr; }
  virtual PickNodeCallback* GetFilter() { return nullptr; }
  virtual BOOL AllowMultiSelect() { return FALSE; }
};
