// Viewport windows, snapping to the construction plane, node picking, and the pick
// and creation modes that a viewport's mouse messages drive.
#include "host/command_modes.h"

#include <algorithm>
#include <cmath>

#include "host/class_desc.h"
#include "host/interface.h"
#include "host_ui.h"

namespace {

constexpr const char* kViewportClass = "ViewportWindow";
constexpr float kMissDistance = 10.f;

// Forwards the four mouse messages to the host with the position in client pixels; wParam supplies
// the button and key flags. The user data is null until GetHWnd has stored the viewport, so a
// mouse message before that is dropped.
LRESULT CALLBACK ViewportProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: {
      auto* vpt = reinterpret_cast<ViewExp*>(GetWindowLongPtr(window, GWLP_USERDATA));
      if (vpt) {
        GetCOREInterface()->ViewportMouse(vpt, message, IPoint2(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)),
                                          static_cast<int>(wParam));
      }
      return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

// The class name is checked before the user data is cast, since another kind of window may keep
// something else there. Gives null for a dead or foreign window.
ViewExp* ViewportOf(HWND window) {
  char name[32];
  if (!IsWindow(window) || !GetClassNameA(window, name, sizeof(name)) || std::string(name) != kViewportClass) {
    return nullptr;
  }
  return reinterpret_cast<ViewExp*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

}  // namespace

// ---- viewports ----------------------------------------------------------------------

ViewExp& ViewExp::operator=(const ViewExp& other) {
  // The window is not copied: its user data points back at the viewport that created it, and that
  // viewport's destructor destroys it. Sharing the handle would destroy it twice.
  gw_ = other.gw_;
  hits_ = other.hits_;
  return *this;
}

ViewExp::~ViewExp() {
  if (window_) DestroyWindow(window_);
}

HWND ViewExp::GetHWnd() {
  // The window is made on first request, and made again if it has been destroyed in the meantime.
  if (!IsWindow(window_)) {
    WNDCLASSEX wc;
    wc.lpfnWndProc = ViewportProc;
    wc.lpszClassName = kViewportClass;
    RegisterClassEx(&wc);
    window_ = CreateWindowEx(0, kViewportClass, "Viewport", WS_POPUP | WS_VISIBLE, 0, 0, gw_.getWinSizeX(),
                             gw_.getWinSizeY(), nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  return window_;
}

Point3 ViewExp::SnapPoint(IPoint2& in, IPoint2& out, Matrix3* plane2d, DWORD /*flags*/) {
  const Matrix3 worldFromPlane = plane2d ? *plane2d : Matrix3();
  // The ray is moved into the plane's own space, where the construction plane is z = 0 and the hit
  // is a single division. With o.z = 10 and d.z = -2, t is 5.
  const Matrix3 planeFromWorld = Inverse(worldFromPlane);
  Point3 origin, direction;
  gw_.screenRay(Point2(in.x + 0.5f, in.y + 0.5f), origin, direction);
  const Point3 o = origin * planeFromWorld;
  const Point3 d = planeFromWorld.VectorTransform(direction);
  Point3 onPlane;
  const float t = d.z != 0.f ? -o.z / d.z : -1.f;
  if (t > 0.f && std::isfinite(t)) {
    onPlane = o + d * t;
  } else {
    // The ray is parallel to the plane or meets it only behind the origin. A point kMissDistance
    // along the ray stands in, so the caller still gets a finite position; the length is floored
    // to avoid dividing by zero.
    onPlane = o + d * (kMissDistance / std::max(d.Length(), 1e-6f));
  }
  // Drops a missed point onto the plane and removes rounding error from a real hit.
  onPlane.z = 0.f;
  Interface* ip = GetCOREInterface();
  if (ip->GetSnapState()) {
    const float spacing = ip->GetGridSpacing();
    // With a spacing of 10, x = 14 snaps to 10 and x = 16 to 20.
    onPlane.x = std::round(onPlane.x / spacing) * spacing;
    onPlane.y = std::round(onPlane.y / spacing) * spacing;
  }
  Point2 screen;
  // Reports the pixel of the snapped point, which can differ from the mouse position; a point that
  // does not project keeps the input pixel.
  if (gw_.worldToScreen(onPlane * worldFromPlane, screen)) {
    out = IPoint2(static_cast<int>(std::floor(screen.x)), static_cast<int>(std::floor(screen.y)));
  } else {
    out = in;
  }
  return onPlane;
}

void Interface::SetSnapState(BOOL on) { ui().snapActive = on != FALSE; }
BOOL Interface::GetSnapState() { return ui().snapActive ? TRUE : FALSE; }
void Interface::SetGridSpacing(float spacing) {
  // Zero and negative spacings are ignored because SnapPoint divides by this value.
  if (spacing > 0.f) ui().gridSpacing = spacing;
}
float Interface::GetGridSpacing() { return ui().gridSpacing; }

// ---- picking --------------------------------------------------------------------------

INode* Interface::PickNode(HWND viewport, IPoint2 pt, PickNodeCallback* filter) {
  ViewExp* vpt = ViewportOf(viewport);
  if (vpt == nullptr) return nullptr;
  std::vector<ViewHit> hits;
  for (const auto& owned : Nodes()) {
    INode* node = owned.get();
    if (node->IsHidden() || (filter && !filter->Filter(node))) continue;
    const ObjectState os = node->EvalWorldState(GetTime());
    if (os.obj == nullptr) continue;
    // Cleared for each node, so that the closest hit read below belongs to this node and not to an
    // earlier one.
    vpt->ClearHitList();
    GraphicsWindow* gw = vpt->getGW();
    gw->clearHitCode();
    if (!os.obj->HitTest(GetTime(), node, HITTYPE_POINT, 0, 0, &pt, vpt)) continue;
    // An object that logged its own hits gives their distance; otherwise the window's.
    const ViewHit* logged = vpt->GetClosestHit();
    hits.push_back({node, logged ? logged->distance : gw->getHitDistance()});
  }
  vpt->ClearHitList();
  // The per-node clearing has emptied the list, so the collected hits are logged again. The
  // closest one is then the result, and the viewport keeps the whole list for later queries.
  for (const ViewHit& hit : hits) vpt->LogHit(hit.node, nullptr, hit.distance, 0);
  const ViewHit* closest = vpt->GetClosestHit();
  return closest ? closest->node : nullptr;
}

void Interface::SetPickMode(PickModeCallback* pcb) {
  HostUi& u = ui();
  // Setting the mode that is already active switches it off. Any other mode is exited before the
  // new one is stored and entered.
  if (pcb != nullptr && pcb == u.pickMode) {
    ClearPickMode();
    return;
  }
  ClearPickMode();
  u.pickMode = pcb;
  if (pcb) pcb->EnterMode(this);
}

void Interface::ClearPickMode() {
  HostUi& u = ui();
  PickModeCallback* pcb = u.pickMode;
  if (pcb == nullptr) return;
  // Cleared before ExitMode, so a callback that calls ClearPickMode from there finds no mode and
  // is not exited twice.
  u.pickMode = nullptr;
  pcb->ExitMode(this);
}

PickModeCallback* Interface::GetCurPickMode() { return ui().pickMode; }

// ---- creation ---------------------------------------------------------------------------

void Interface::StartCreating(ClassDesc* cd) {
  StopCreating();
  ui().creatingClass = cd;
}

void Interface::StopCreating() {
  HostUi& u = ui();
  // An unfinished object is abandoned: its callback first hears MOUSE_ABORT, with a 1 by 1
  // placeholder viewport since no mouse event is behind the call, and then its node is deleted.
  if (u.createdNode) {
    if (u.createCallback) {
      ViewExp none(1, 1);
      u.createCallback->proc(&none, MOUSE_ABORT, u.createPoint, 0, IPoint2(), u.createMatrix);
    }
    DeleteNode(u.createdNode);
  }
  u.createdNode = nullptr;
  u.createCallback = nullptr;
  u.creatingClass = nullptr;
}

ClassDesc* Interface::GetCreatingClass() { return ui().creatingClass; }

namespace {

// One call of the creation callback and what follows from its answer.
void CreationStep(Interface& ip, HostUi& u, ViewExp* vpt, int msg, IPoint2 pt, int flags) {
  const int answer = u.createCallback->proc(vpt, msg, u.createPoint, flags, pt, u.createMatrix);
  INode* node = u.createdNode;
  // Only the object in progress is dropped. creatingClass stays set, so the next press starts
  // another one.
  if (answer == CREATE_ABORT || msg == MOUSE_ABORT) {
    u.createdNode = nullptr;
    u.createCallback = nullptr;
    ip.DeleteNode(node);
    return;
  }
  node->SetNodeTM(ip.GetTime(), u.createMatrix);
  // Moves carry the number of the point they are about to place.
  if (answer == CREATE_CONTINUE && msg == MOUSE_POINT) ++u.createPoint;
  if (answer == CREATE_STOP) {
    const BOOL again = u.createCallback->StartNewCreation();
    // The node is finished, so it is detached from the creation state before it is selected;
    // StopCreating would delete a node still recorded there.
    u.createdNode = nullptr;
    u.createCallback = nullptr;
    ip.SelectNode(node);
    if (!again) u.creatingClass = nullptr;
  }
}

// Creates the object, its node and the state CreationStep relies on. False means nothing was
// started; an object without a creation callback is deleted here because no node holds it yet.
bool BeginCreation(Interface& ip, HostUi& u) {
  auto* object = static_cast<Object*>(u.creatingClass->Create(FALSE));
  if (object == nullptr) return false;
  CreateMouseCallBack* callback = object->GetCreateMouseCallBack();
  if (callback == nullptr) {
    object->DeleteThis();
    return false;
  }
  u.createdNode = ip.CreateObjectNode(object);
  u.createCallback = callback;
  u.createPoint = 0;
  // The callback may replace the default click mode, which decides whether button releases place
  // points.
  u.clickMode = callback->override(CLICK_MODE_DEFAULT);
  u.createMatrix = Matrix3();
  return true;
}

void PickModeMouse(Interface& ip, PickModeCallback* pcb, ViewExp* vpt, UINT message, IPoint2 pt, int flags) {
  switch (message) {
    case WM_MOUSEMOVE: pcb->HitTest(&ip, vpt->GetHWnd(), vpt, pt, flags); break;
    case WM_LBUTTONDOWN:
      // Pick runs only on a hit. The mode is compared again afterwards because the callback may
      // have changed it, and a newly set mode must not be cleared.
      if (pcb->HitTest(&ip, vpt->GetHWnd(), vpt, pt, flags) && pcb->Pick(&ip, vpt) && ip.GetCurPickMode() == pcb) {
        ip.ClearPickMode();
      }
      break;
    case WM_RBUTTONDOWN:
      if (pcb->RightClick(&ip, vpt) && ip.GetCurPickMode() == pcb) ip.ClearPickMode();
      break;
    default: break;
  }
}

}  // namespace

void Interface::ViewportMouse(ViewExp* vpt, UINT message, IPoint2 pt, int flags) {
  HostUi& u = ui();
  // An active pick mode takes all mouse input, so a creation in progress waits until it ends.
  if (u.pickMode) {
    PickModeMouse(*this, u.pickMode, vpt, message, pt, flags);
    return;
  }
  if (u.creatingClass == nullptr) return;
  const bool inProgress = u.createdNode != nullptr;
  switch (message) {
    case WM_LBUTTONDOWN:
      // The first press both creates the object and places its point 0.
      if (!inProgress && !BeginCreation(*this, u)) return;
      CreationStep(*this, u, vpt, MOUSE_POINT, pt, flags);
      break;
    case WM_LBUTTONUP:
      // In these two modes only presses place points. In the others a release does too, so press,
      // drag and release give points 0 and 1 when the callback continues.
      if (!inProgress || u.clickMode == CLICK_MOVE_CLICK || u.clickMode == CLICK_DOWN_POINT) return;
      CreationStep(*this, u, vpt, MOUSE_POINT, pt, flags);
      break;
    case WM_MOUSEMOVE:
      if (inProgress) CreationStep(*this, u, vpt, MOUSE_MOVE, pt, flags);
      break;
    case WM_RBUTTONDOWN:
      if (inProgress) CreationStep(*this, u, vpt, MOUSE_ABORT, pt, flags);
      break;
    default: break;
  }
}
