// Axis-aligned boxes. An empty box has its minimum above its maximum.
#pragma once

#include <algorithm>

#include "host/point3.h"

class Matrix3;

// The default corners are inverted at 1e30 and -1e30, so the first point added replaces both:
// adding (2, 3, 4) to an empty box gives pmin = pmax = (2, 3, 4). Bounds are inclusive, so that
// box is not empty and contains its point.
class Box3 {
 public:
  Point3 pmin{1e30f, 1e30f, 1e30f};
  Point3 pmax{-1e30f, -1e30f, -1e30f};

  Box3() = default;
  Box3(const Point3& p, const Point3& q) : pmin(p), pmax(q) {}

  void Init() { *this = Box3(); }
  bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
  Point3 Min() const { return pmin; }
  Point3 Max() const { return pmax; }
  Point3 Center() const { return (pmin + pmax) * 0.5f; }
  Point3 Width() const { return pmax - pmin; }
  // Corner i: maximum x when bit 0 of i is set, y for bit 1, z for bit 2.
  Point3 operator[](int i) const {
    // Corner 5 (binary 101) is (pmax.x, pmin.y, pmax.z).
    return {(i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z};
  }
  Box3& operator+=(const Point3& p) {
    pmin = {std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z)};
    pmax = {std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z)};
    return *this;
  }
  Box3& operator+=(const Box3& b) {
    // An empty box must be skipped: its inverted corners, added as points, would stretch this box
    // to 1e30 both ways.
    if (!b.IsEmpty()) {
      *this += b.pmin;
      *this += b.pmax;
    }
    return *this;
  }
  bool Contains(const Point3& p) const {
    return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z && p.z <= pmax.z;
  }
  // Grows every side by the amount.
  void EnlargeBy(float amount) {
    // A negative amount shrinks the box, and one beyond half a side's width leaves it empty.
    pmin -= Point3(amount, amount, amount);
    pmax += Point3(amount, amount, amount);
  }
};

class Box2 {
 public:
  int left = 0, top = 0, right = -1, bottom = -1;
  Box2() = default;
  Box2(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  bool IsEmpty() const { return left > right || top > bottom; }
  void SetEmpty() { *this = Box2(); }
  Box2& operator+=(const IPoint2& p) {
    // The empty values 0 and -1 are not neutral under min and max: adding (5, 7) to them would
    // keep left and top at 0. The first point therefore sets all four sides.
    if (IsEmpty()) {
      left = right = p.x;
      top = bottom = p.y;
      return *this;
    }
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    return *this;
  }
  bool Contains(const IPoint2& p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};
