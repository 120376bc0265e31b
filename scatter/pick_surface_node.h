// PickSurfaceNode: the pick mode that the rollup's "Surface:" button starts. While
// it runs the button shows pressed; a click on a node that can become a triangle
// mesh makes it the object's surface (by handle) and shows its name on the button
// at once — the instances follow at the next placement. A right click ends the mode
// with the surface as it was. Nodes that depend on the object (its own node) are
// refused, and so is anything that does not become a triangle mesh (lights,
// cameras, other scatter objects). One instance serves every scatter object.
#pragma once

#include "host/command_modes.h"

class Pelagon;

class PickSurfaceNode : public PickModeCallback, public PickNodeCallback {
 public:
  Pelagon* object = nullptr;  // set by the rollup just before the mode starts

  BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
  BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
  BOOL PickAnimatable(Animatable* /*anim*/) override { return TRUE; }
  BOOL RightClick(IObjParam* /*ip*/, ViewExp* /*vpt*/) override { return TRUE; }
  void EnterMode(IObjParam* ip) override;
  void ExitMode(IObjParam* ip) override;
  HCURSOR GetDefCursor(IObjParam* /*ip*/) override { return nullptr; }
  HCURSOR GetHitCursor(IObjParam* /*ip*/) override { return nullptr; }
  PickNodeCallback* GetFilter() override { return this; }
  BOOL AllowMultiSelect() override { return FALSE; }

  // The node test.
  BOOL Filter(INode* node) override;

 private:
  // The test without the check for a missing node.
  BOOL Accepts(INode* node);
};

PickSurfaceNode& ThePickSurfaceNode();
// The surface button's caption: the name of the node the handle finds, or "None".
void ShowSurfaceName(Pelagon& object);
