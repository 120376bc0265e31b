#include "host/matrix3.h"

#include <cmath>

void Matrix3::IdentityMatrix() {
  m[0] = {1.f, 0.f, 0.f};
  m[1] = {0.f, 1.f, 0.f};
  m[2] = {0.f, 0.f, 1.f};
  m[3] = {0.f, 0.f, 0.f};
  flags = MAT_IDENT;
}

void Matrix3::Zero() {
  for (Point3& row : m) row = Point3();
  flags = POS_IDENT;
}

void Matrix3::ValidateFlags() {
  flags = 0;
  if (m[3] == Point3()) flags |= POS_IDENT;
  const bool diagonal = m[0].y == 0 && m[0].z == 0 && m[1].x == 0 && m[1].z == 0 && m[2].x == 0 && m[2].y == 0;
  if (diagonal) {
    flags |= ROT_IDENT;
    if (m[0].x == 1 && m[1].y == 1 && m[2].z == 1) flags |= SCL_IDENT;
  }
}

Matrix3 Matrix3::operator*(const Matrix3& n) const {
  Matrix3 r(FALSE);
  for (int i = 0; i < 3; ++i) r.m[i] = n.VectorTransform(m[i]);
  r.m[3] = n.PointTransform(m[3]);
  // A part stays identity only when it is identity in both factors.
  r.flags = flags & n.flags & MAT_IDENT;
  return r;
}

void Matrix3::RotateX(float angleRad) { *this = *this * RotateXMatrix(angleRad); }
void Matrix3::RotateY(float angleRad) { *this = *this * RotateYMatrix(angleRad); }
void Matrix3::RotateZ(float angleRad) { *this = *this * RotateZMatrix(angleRad); }

void Matrix3::Scale(const Point3& s, BOOL trans) {
  for (int i = 0; i < 3; ++i) m[i] = m[i] * s;
  if (trans) m[3] = m[3] * s;
  ClearFlag(SCL_IDENT);
}

void Matrix3::Invert() {
  const Point3 c0 = CrossProd(m[1], m[2]);
  const float det = DotProd(m[0], c0);
  if (det == 0.f) return;
  const float inv = 1.f / det;
  // Rows of the inverse are the columns of the adjugate divided by the determinant.
  const Point3 c1 = CrossProd(m[2], m[0]);
  const Point3 c2 = CrossProd(m[0], m[1]);
  Matrix3 r(FALSE);
  r.m[0] = Point3(c0.x, c1.x, c2.x) * inv;
  r.m[1] = Point3(c0.y, c1.y, c2.y) * inv;
  r.m[2] = Point3(c0.z, c1.z, c2.z) * inv;
  r.m[3] = -r.VectorTransform(m[3]);
  r.flags = flags;
  *this = r;
}

Matrix3 Inverse(const Matrix3& m) {
  Matrix3 r = m;
  r.Invert();
  return r;
}

Matrix3 RotateXMatrix(float a) {
  const float c = std::cos(a), s = std::sin(a);
  Matrix3 r;
  r.m[1] = {0.f, c, s};
  r.m[2] = {0.f, -s, c};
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
  r.ClearFlag(SCL_IDENT);
  return r;
}
