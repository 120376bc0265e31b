/*
 * Turns a viewport click into the surface of the scatter object that the shared instance points
 * to. Hit testing and the host's pick filter go through one acceptance test; a pick then stores
 * the node on the object and rewrites the button's caption.
 */
#include "scatter/pick_surface_node.h"

#include "host/custom_controls.h"
#include "host/interface.h"
#include "resources/module_strings.h"
#include "scatter/pelagon.h"

BOOL PickSurfaceNode::Filter(INode* node) { return node != nullptr && Accepts(node); }

BOOL PickSurfaceNode::Accepts(INode* node) {
  // A node that depends on the object (its own node) would make the object its own surface.
  if (object != nullptr) {
    // The message travels from the object to whatever depends on it, and EndDependencyTest tells
    // whether it reached this node.
    node->BeginDependencyTest();
    object->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
    if (node->EndDependencyTest()) return FALSE;
  }
  const ObjectState os = node->EvalWorldState(0, TRUE);
  return os.obj != nullptr && os.obj->CanConvertToType(triObjectClassID) ? TRUE : FALSE;
}

BOOL PickSurfaceNode::HitTest(IObjParam* ip, HWND hWnd, ViewExp* /*vpt*/, IPoint2 m, int /*flags*/) {
  INode* node = ip->PickNode(hWnd, m, this);
  return node != nullptr && Accepts(node);
}

BOOL PickSurfaceNode::Pick(IObjParam* /*ip*/, ViewExp* vpt) {
  const ViewHit* hit = vpt->GetClosestHit();
  if (hit == nullptr || hit->node == nullptr || object == nullptr) return FALSE;
  // Kept as a handle, so a later use looks the node up again and has to cope with finding none.
  object->surfaceNodeHandle = hit->node->GetHandle();
  ShowSurfaceName(*object);
  return TRUE;
}

void PickSurfaceNode::EnterMode(IObjParam* /*ip*/) {
  if (object && object->surfaceButton) object->surfaceButton->SetCheck(TRUE);
}

void PickSurfaceNode::ExitMode(IObjParam* /*ip*/) {
  if (object && object->surfaceButton) object->surfaceButton->SetCheck(FALSE);
}

PickSurfaceNode& ThePickSurfaceNode() {
  static PickSurfaceNode pick;
  return pick;
}

void ShowSurfaceName(Pelagon& object) {
  if (object.surfaceButton == nullptr) return;
  INode* node = GetCOREInterface()->GetINodeByHandle(object.surfaceNodeHandle);
  const MCHAR* none = GetString(IDS_NONE);
  // The literal stands in when the resource string cannot be loaded.
  object.surfaceButton->SetText(node ? node->GetName() : none ? none : "None");
}
