// PelagonObjCreateCallBack: how a scatter object is created with the mouse. One
// click in a viewport creates it at the point of the construction plane under the
// cursor (snapped to the grid when snapping is on); moves before the click only
// move it, and there is no drag step. One instance serves every scatter object.
#pragma once

#include "host/command_modes.h"

class Pelagon;

class PelagonObjCreateCallBack : public CreateMouseCallBack {
 public:
  IPoint2 firstScreenPoint;   // of the first mouse message of a creation
  Pelagon* object = nullptr;  // the object being created
  Point3 worldPoint;          // the last snapped point

  int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
  int override(int mode) override { return mode; }
  BOOL StartNewCreation() override { return TRUE; }
  BOOL TolerateOrthoMode() override { return FALSE; }
};

PelagonObjCreateCallBack& ThePelagonCreateCallBack();
