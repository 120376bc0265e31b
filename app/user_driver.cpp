/*
 * Turns a user's actions into window messages. Control actions look the control up by id on the
 * open pages, convert a point inside it to its top-level window and deliver the message there,
 * while viewport actions go straight to the viewport's window in its own pixels. Answers to
 * dialogs are queued, so they must be given before the click that opens the dialog. PixelOnNode
 * supplies a point that a viewport click can use.
 */
#include "app/user_driver.h"

#include <stdexcept>

#include "host/custom_controls.h"
#include "host/mtl_editor.h"
#include "win/commdlg.h"

namespace {

POINT Middle(HWND window) {
  // A client rectangle starts at (0, 0), so half of right and bottom is already the middle.
  RECT r;
  GetClientRect(window, &r);
  return POINT{r.right / 2, r.bottom / 2};
}

}  // namespace

HWND UserDriver::Control(int id) const {
  for (const auto* pages : {&GetCOREInterface()->RollupPages(), &GetMtlEditor().Pages()}) {
    for (const RollupPage& page : *pages) {
      // The first match wins: an id used on two pages gives the control on the earlier page.
      if (HWND control = GetDlgItem(page.window, id)) return control;
    }
  }
  return nullptr;
}

void UserDriver::Mouse(HWND control, UINT message, POINT inControl, WPARAM keys) {
  // The pages live in top-level windows (the command panel, the material editor),
  // whose screen place is their client origin.
  HWND top = control;
  while (GetParent(top)) top = GetParent(top);
  // The message goes to the top window, so the point must be in its client space. With the control
  // at (40, 100) there, (5, 5) becomes (45, 105).
  ClientToScreen(control, &inControl);
  ScreenToClient(top, &inControl);
  DeliverMouseMessage(top, message, inControl, keys);
}

void UserDriver::Click(int id) {
  HWND control = Control(id);
  if (control == nullptr) throw std::runtime_error("no open page has a control " + std::to_string(id));
  Mouse(control, WM_LBUTTONDOWN, Middle(control), MK_LBUTTON);
  Mouse(control, WM_LBUTTONUP, Middle(control), 0);
}

void UserDriver::Type(int id, const std::string& text, bool enter) {
  Click(id);
  HWND edit = Control(id);
  SendMessage(edit, EM_SETSEL, 0, -1);
  // Without the cast, a character above 127 would be sign-extended where char is signed, and
  // WM_CHAR would get a huge code.
  for (const char c : text) SendMessage(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
  if (enter) SendMessage(edit, WM_CHAR, '\r', 0);
}

void UserDriver::DragSpinner(int id, int pixels, const std::function<void(int moved)>& afterMove) {
  HWND spinner = Control(id);
  if (spinner == nullptr) throw std::runtime_error("no open page has a control " + std::to_string(id));
  RECT r;
  GetClientRect(spinner, &r);
  POINT at{r.right / 2, r.bottom / 4};
  Mouse(spinner, WM_LBUTTONDOWN, at, MK_LBUTTON);
  // With pixels = 3, y falls by 1 three times and afterMove gets 1, 2, 3; with -2, y rises twice
  // and it gets 1, 2. Zero gives a press and release with no move.
  const int step = pixels < 0 ? 1 : -1;  // up the screen is towards smaller y
  for (int moved = 1; moved <= (pixels < 0 ? -pixels : pixels); ++moved) {
    at.y += step;
    Mouse(spinner, WM_MOUSEMOVE, at, MK_LBUTTON);
    if (afterMove) afterMove(moved);
  }
  Mouse(spinner, WM_LBUTTONUP, at, 0);
}

void UserDriver::AnswerFileDialog(std::optional<std::string> path) { QueueOpenFileAnswer(std::move(path)); }

void UserDriver::AnswerColorPicker(std::optional<COLORREF> color) { QueueColorPickerAnswer(color); }

void UserDriver::ViewportMouse(UINT message, IPoint2 at, WPARAM keys) {
  if (viewport_ == nullptr) throw std::runtime_error("the driver has no viewport");
  DeliverMouseMessage(viewport_->GetHWnd(), message, POINT{at.x, at.y}, keys);
}

void UserDriver::ClickViewport(IPoint2 at) {
  ViewportMouse(WM_LBUTTONDOWN, at, MK_LBUTTON);
  ViewportMouse(WM_LBUTTONUP, at, 0);
}

void UserDriver::RightClickViewport(IPoint2 at) {
  ViewportMouse(WM_RBUTTONDOWN, at, MK_RBUTTON);
  ViewportMouse(WM_RBUTTONUP, at, 0);
}

void UserDriver::MoveInViewport(IPoint2 at) { ViewportMouse(WM_MOUSEMOVE, at, 0); }

std::optional<IPoint2> UserDriver::PixelOnNode(INode* node) const {
  if (viewport_ == nullptr || node == nullptr) return std::nullopt;
  const ObjectState os = node->EvalWorldState(0);
  if (os.obj == nullptr || !os.obj->CanConvertToType(triObjectClassID)) return std::nullopt;
  Object* converted = os.obj->ConvertToType(0, triObjectClassID);
  if (converted == nullptr) return std::nullopt;
  const Mesh& mesh = static_cast<TriObject*>(converted)->mesh;
  const Matrix3 tm = node->GetObjectTM(0);
  const GraphicsWindow* gw = viewport_->getGW();
  std::optional<IPoint2> found;
  for (const Face& face : mesh.faces) {
    for (int edge = 0; edge < 3 && !found; ++edge) {
      if (!face.getEdgeVis(edge)) continue;
      const DWORD a = face.v[edge], b = face.v[(edge + 1) % 3];
      // Skips a face whose vertex index lies outside the mesh, before verts is read with it.
      if (a >= DWORD(mesh.getNumVerts()) || b >= DWORD(mesh.getNumVerts())) continue;
      Point2 sa, sb;
      if (!gw->worldToScreen(mesh.verts[a] * tm, sa) || !gw->worldToScreen(mesh.verts[b] * tm, sb)) continue;
      const int x = static_cast<int>((sa.x + sb.x) / 2), y = static_cast<int>((sa.y + sb.y) / 2);
      if (x >= 0 && y >= 0 && x < gw->getWinSizeX() && y < gw->getWinSizeY()) found = IPoint2(x, y);
    }
    if (found) break;
  }
  // The conversion may return the node's own object, which must not be deleted here. The mesh
  // belongs to the converted object, so this waits until the search is over, which is why the
  // loops break instead of returning.
  if (converted != os.obj) converted->DeleteThis();
  return found;
}
