#include "scatter/placement_math.h"

namespace {
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kPi = 3.14159265358979323846f;
}  // namespace

namespace {

// The identity, or the half-turn about Y for a vector pointing down.
Matrix3 OnAxisTilt(float z) {
  Matrix3 result;
  if (z < 0.f) {
    result.SetRow(0, Point3(-1.f, 0.f, 0.f));
    result.SetRow(2, Point3(0.f, 0.f, -1.f));
  }
  return result;
}

}  // namespace

Matrix3 AlignZToVector(Point3& v) {
  if (v.x == 0.f && v.y == 0.f) return OnAxisTilt(v.z);
  v = Normalize(v);
  const Point3& n = v;
  const Point3 side(-n.y, n.x, 0.f);
  // So close to the Z axis that the side vector's length underflows: it cannot be
  // made a unit vector, and the tilt would flatten the instance. It is on the axis.
  if (side.Length() == 0.f) return OnAxisTilt(n.z);
  const Point3 t = Normalize(side);
  const Point3 c = CrossProd(n, t);
  const Point3 u = Normalize(Point3(-t.y, t.x, 0.f));
  // A takes (t, u, z) to the axes, B takes the axes to (t, c, n).
  Matrix3 a(t, u, Point3(0.f, 0.f, 1.f), Point3());
  a.Invert();
  const Matrix3 b(t, c, n, Point3());
  return a * b;
}

const Alignment& OnAxisAlignment(bool down) {
  static const Alignment kUp = {OnAxisTilt(1.f), Inverse(OnAxisTilt(1.f))};
  static const Alignment kDown = {OnAxisTilt(-1.f), Inverse(OnAxisTilt(-1.f))};
  return down ? kDown : kUp;
}

Alignment AlignmentOf(const Point3& v) {
  // On the axis AlignZToVector gives OnAxisTilt(v.z), which only the sign decides.
  if (v.x == 0.f && v.y == 0.f) return OnAxisAlignment(v.z < 0.f);
  Point3 axis = v;
  Alignment a;
  a.align = AlignZToVector(axis);
  a.inverse = Inverse(a.align);
  return a;
}

Matrix3 RotationFromVector(const Point3& v) {
  // The host's rotation matrix itself: the same values as the identity rotated by it.
  const Matrix3 z = RotateZMatrix(Length(v));
  if (v.x == 0.f && v.y == 0.f) {
    const Alignment& a = OnAxisAlignment(v.z < 0.f);
    return a.inverse * z * a.align;
  }
  const Alignment a = AlignmentOf(v);
  return a.inverse * z * a.align;
}

Matrix3 UniformScaleMatrix(float s) {
  Matrix3 m;
  m.SetRow(0, Point3(s, 0.f, 0.f));
  m.SetRow(1, Point3(0.f, s, 0.f));
  m.SetRow(2, Point3(0.f, 0.f, s));
  return m;
}

Matrix3 StartOrientationMatrix(int startOrientation, bool movePivotToCenter, const Box3& proxyBox) {
  Matrix3 s0;
  switch (startOrientation) {
    case 0: s0.RotateY(-kHalfPi); break;
    case 1: s0.RotateY(kHalfPi); break;
    case 2: s0.RotateX(-kHalfPi); break;
    case 3: s0.RotateX(kHalfPi); break;
    case 5: s0.RotateY(kPi); break;
    default: break;  // 4: Z, the proxy stands as it was made
  }
  s0.Invert();
  if (movePivotToCenter) {
    Box3 b;
    b += proxyBox.Min() * s0;
    b += proxyBox.Max() * s0;
    s0.SetTrans(Point3((b.pmin.x + b.pmax.x) * -0.5f, (b.pmin.y + b.pmax.y) * -0.5f, -b.pmin.z));
  }
  return s0;
}
