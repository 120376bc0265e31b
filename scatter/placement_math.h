// The matrices of placement: the tilt of an instance's Z axis onto a direction, a
// rotation given as a rotation vector, a uniform scale, and the start orientation
// of the proxy. Stored scenes rely on their exact values and on the host's
// rotation sense, so each is built with exactly the host operations named here.
#pragma once

#include "host/box3.h"
#include "host/matrix3.h"

// A rotation that tilts the Z axis onto v without turning about it. v is replaced
// by its unit vector, except when v lies on the Z axis (then it is left alone and
// the result is the identity, or the half-turn about Y when v points down).
Matrix3 AlignZToVector(Point3& v);
// A rotation by |v| radians about the direction of v; the identity for v = 0.
Matrix3 RotationFromVector(const Point3& v);
// The alignment of Z onto v that RotationFromVector(v) turns about Z between: its
// rotation is alignment.inverse * RotateZMatrix(|v|) * alignment.align.
struct Alignment {
  Matrix3 align, inverse;
};
// For v on the Z axis (x and y 0): one of two fixed matrices and its inverse, made
// once; down when v.z < 0.
const Alignment& OnAxisAlignment(bool down);
// For any v: AlignZToVector(v) and its Inverse.
Alignment AlignmentOf(const Point3& v);
// The identity with s on the diagonal; no translation.
Matrix3 UniformScaleMatrix(float s);
// S0, the matrix applied to proxy points before anything else: the inverse of the
// start orientation's rotation (0 X, 1 -X, 2 Y, 3 -Y, 4 Z, 5 -Z) and, with
// movePivotToCenter, a shift that centres proxyBox over the pivot in X and Y and
// stands its lowest point on it.
Matrix3 StartOrientationMatrix(int startOrientation, bool movePivotToCenter, const Box3& proxyBox);
