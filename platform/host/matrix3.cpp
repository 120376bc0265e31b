/*
 * Builds rotation, translation and scale matrices by changing rows of an identity, and turns a
 * matrix in place by multiplying on the right, so the new turn acts last.
 */
#include "host/matrix3.h"

#include <cmath>

void Matrix3::RotateX(float angleRad) { *this = *this * RotateXMatrix(angleRad); }
void Matrix3::RotateY(float angleRad) { *this = *this * RotateYMatrix(angleRad); }
void Matrix3::RotateZ(float angleRad) { *this = *this * RotateZMatrix(angleRad); }

void Matrix3::Scale(const Point3& s, BOOL trans) {
  for (int i = 0; i < 3; ++i) m[i] = m[i] * s;
  if (trans) m[3] = m[3] * s;
  ClearFlag(SCL_IDENT);
}

Matrix3 RotateXMatrix(float a) {
  const float c = std::cos(a), s = std::sin(a);
  Matrix3 r;
  // At a quarter turn c = 0 and s = 1, so the Y axis goes to +Z.
  r.m[1] = {0.f, c, s};
  r.m[2] = {0.f, -s, c};
  // ROT_IDENT is left out even when the angle is 0.
  r.flags = POS_IDENT | SCL_IDENT;
  return r;
}

Matrix3 RotateYMatrix(float a) {
  const float c = std::cos(a), s = std::sin(a);
  Matrix3 r;
  r.m[0] = {c, 0.f, -s};
  r.m[2] = {s, 0.f, c};
  r.flags = POS_IDENT | SCL_IDENT;
  return r;
}

Matrix3 RotateZMatrix(float a) {
  const float c = std::cos(a), s = std::sin(a);
  Matrix3 r;
  r.m[0] = {c, s, 0.f};
  r.m[1] = {-s, c, 0.f};
  r.flags = POS_IDENT | SCL_IDENT;
  return r;
}

Matrix3 TransMatrix(const Point3& p) {
  Matrix3 r;
  r.SetTrans(p);
  return r;
}

Matrix3 ScaleMatrix(const Point3& s) {
  Matrix3 r;
  r.m[0] = {s.x, 0.f, 0.f};
  r.m[1] = {0.f, s.y, 0.f};
  r.m[2] = {0.f, 0.f, s.z};
  // ROT_IDENT stays, since a diagonal matrix turns nothing.
  r.ClearFlag(SCL_IDENT);
  return r;
}
