// Matrix3: an affine transform of four rows of three floats (rows 0-2 the axes,
// row 3 the translation) and a flag word that marks identity parts. Points are row
// vectors (p * M) and M * N applies M first. Rotations are right-handed: positive
// angles turn counter-clockwise seen from the positive axis.
#pragma once

#include <numbers>

#include "host/max_types.h"
#include "host/point3.h"

// Degrees to radians, for every angle that users give in degrees (rotations,
// fields of view). The same float as 0.017453292f.
inline constexpr float kDegToRad = std::numbers::pi_v<float> / 180.f;

constexpr DWORD POS_IDENT = 1;
constexpr DWORD ROT_IDENT = 2;
constexpr DWORD SCL_IDENT = 4;
constexpr DWORD MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT;

class Matrix3 {
 public:
  Matrix3() { IdentityMatrix(); }
  explicit Matrix3(BOOL init) {
    if (init) IdentityMatrix();
    else Zero();
  }
  Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) {
    m[0] = r0;
    m[1] = r1;
    m[2] = r2;
    m[3] = r3;
    ValidateFlags();
  }
  // Rows and flags as given.
  Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3, DWORD identFlags)
      : m{r0, r1, r2, r3}, flags(identFlags) {}

  void IdentityMatrix() {
    m[0] = {1.f, 0.f, 0.f};
    m[1] = {0.f, 1.f, 0.f};
    m[2] = {0.f, 0.f, 1.f};
    m[3] = {0.f, 0.f, 0.f};
    flags = MAT_IDENT;
  }
  void Zero() {
    for (Point3& row : m) row = Point3();
    flags = POS_IDENT;
  }
  void SetRow(int i, const Point3& p) {
    m[i] = p;
    ClearFlag(i == 3 ? POS_IDENT : ROT_IDENT | SCL_IDENT);
  }
  const Point3& GetRow(int i) const { return m[i]; }
  Point3& operator[](int i) { return m[i]; }
  const Point3& operator[](int i) const { return m[i]; }
  void SetTrans(const Point3& p) {
    m[3] = p;
    ClearFlag(POS_IDENT);
  }
  const Point3& GetTrans() const { return m[3]; }
  void NoTrans() {
    m[3] = Point3();
    flags |= POS_IDENT;
  }

  DWORD GetIdentFlags() const { return flags; }
  void SetIdentFlags(DWORD f) { flags = f; }
  void ClearFlag(DWORD f) { flags &= ~f; }
  void SetFlag(DWORD f) { flags |= f; }
  void ClearIdentFlag(DWORD f) { ClearFlag(f); }
  // Recomputes the flags from the values.
  void ValidateFlags() {
    flags = 0;
    if (m[3] == Point3()) flags |= POS_IDENT;
    const bool diagonal = m[0].y == 0 && m[0].z == 0 && m[1].x == 0 && m[1].z == 0 && m[2].x == 0 && m[2].y == 0;
    if (diagonal) {
      flags |= ROT_IDENT;
      if (m[0].x == 1 && m[1].y == 1 && m[2].z == 1) flags |= SCL_IDENT;
    }
  }
  bool IsIdentity() const { return (flags & MAT_IDENT) == MAT_IDENT; }

  // Each of these post-multiplies: M = M * R.
  void RotateX(float angleRad);
  void RotateY(float angleRad);
  void RotateZ(float angleRad);
  void Translate(const Point3& p) {
    m[3] += p;
    ClearFlag(POS_IDENT);
  }
  void Scale(const Point3& s, BOOL trans = FALSE);

  // Inverts in place; a singular matrix is left unchanged.
  void Invert() {
    const Point3 c0 = CrossProd(m[1], m[2]);
    const float det = DotProd(m[0], c0);
    if (det == 0.f) return;
    const float inv = 1.f / det;
    // Rows of the inverse are the columns of the adjugate divided by the determinant.
    const Point3 c1 = CrossProd(m[2], m[0]);
    const Point3 c2 = CrossProd(m[0], m[1]);
    m[0] = Point3(c0.x, c1.x, c2.x) * inv;
    m[1] = Point3(c0.y, c1.y, c2.y) * inv;
    m[2] = Point3(c0.z, c1.z, c2.z) * inv;
    m[3] = -VectorTransform(m[3]);
  }
  float Determinant() const { return DotProd(CrossProd(m[0], m[1]), m[2]); }

  Point3 PointTransform(const Point3& p) const {
    return {p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x, p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y,
            p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z};
  }
  Point3 VectorTransform(const Point3& p) const {
    return {p.x * m[0].x + p.y * m[1].x + p.z * m[2].x, p.x * m[0].y + p.y * m[1].y + p.z * m[2].y,
            p.x * m[0].z + p.y * m[1].z + p.z * m[2].z};
  }

  // Inline: placement multiplies several matrices per candidate.
  Matrix3 operator*(const Matrix3& n) const {
    Matrix3 r(n.VectorTransform(m[0]), n.VectorTransform(m[1]), n.VectorTransform(m[2]), n.PointTransform(m[3]),
              flags & n.flags & MAT_IDENT);  // a part stays identity only when it is in both factors
    return r;
  }
  Matrix3& operator*=(const Matrix3& n) { return *this = *this * n; }
  bool operator==(const Matrix3& n) const {
    return m[0] == n.m[0] && m[1] == n.m[1] && m[2] == n.m[2] && m[3] == n.m[3];
  }

  Point3 m[4];
  DWORD flags = MAT_IDENT;
};

inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
inline Point3 VectorTransform(const Matrix3& m, const Point3& p) { return m.VectorTransform(p); }
inline Matrix3 Inverse(const Matrix3& m) {
  Matrix3 r = m;
  r.Invert();
  return r;
}
Matrix3 RotateXMatrix(float angleRad);
Matrix3 RotateYMatrix(float angleRad);
Matrix3 RotateZMatrix(float angleRad);
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
