// Conversions between the host's Matrix3/Point3 and the renderer's Transform/Vector.
// Both use row vectors with the translation last, so the numbers carry over as they are.
#pragma once

#include "host/matrix3.h"
#include "renderer/vutils_math.h"

namespace VUtils {

inline Vector ToVector(const Point3& p) { return {p.x, p.y, p.z}; }
inline Point3 ToPoint3(const Vector& v) { return {v.x, v.y, v.z}; }

inline Transform ToTransform(const Matrix3& m) {
  Transform t;
  for (int i = 0; i < 3; ++i) t.m.f[i] = ToVector(m.GetRow(i));
  t.offs = ToVector(m.GetRow(3));
  return t;
}

inline Matrix3 ToMatrix3(const Transform& t) {
  return Matrix3(ToPoint3(t.m.f[0]), ToPoint3(t.m.f[1]), ToPoint3(t.m.f[2]), ToPoint3(t.offs));
}

// Cofactors of the 3x3 part: rows f1 x f2, f2 x f0, f0 x f1. A normal n of the source
// space maps to n * cofactors (the inverse transpose times the determinant).
inline Matrix Cofactors(const Matrix& m) {
  Matrix c;
  c.f[0] = cross(m.f[1], m.f[2]);
  c.f[1] = cross(m.f[2], m.f[0]);
  c.f[2] = cross(m.f[0], m.f[1]);
  return c;
}

// The inverse of an affine transform; a singular one gives the zero matrix, which
// maps everything to the origin instead of to infinities.
inline Transform Inverse(const Transform& t) {
  const Matrix c = Cofactors(t.m);
  const float det = t.m.determinant();
  Transform r;
  const float inv = det != 0.f ? 1.f / det : 0.f;
  for (int i = 0; i < 3; ++i) r.m.f[i] = Vector(c.f[0][i], c.f[1][i], c.f[2][i]) * inv;
  r.offs = -(t.offs * r.m);
  return r;
}

}  // namespace VUtils
