/*
 * Turns mouse messages into a snapped position for the new object, ending the creation at the
 * first click.
 */
#include "scatter/pelagon_create_callback.h"

#include "scatter/pelagon.h"

int PelagonObjCreateCallBack::proc(ViewExp* vpt, int msg, int point, int /*flags*/, IPoint2 m, Matrix3& mat) {
  if (msg == MOUSE_ABORT) return CREATE_ABORT;
  if (point > 1) return CREATE_CONTINUE;
  if (point == 0) firstScreenPoint = m;
  worldPoint = vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D);
  mat.SetTrans(worldPoint);
  // The matrix now has a translation, so it must not stay flagged as having none.
  mat.ClearIdentFlag(POS_IDENT);
  return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
}

PelagonObjCreateCallBack& ThePelagonCreateCallBack() {
  static PelagonObjCreateCallBack callback;
  return callback;
}

CreateMouseCallBack* Pelagon::GetCreateMouseCallBack() {
  // Rebinds the shared callback before it is handed out.
  ThePelagonCreateCallBack().object = this;
  return &ThePelagonCreateCallBack();
}
