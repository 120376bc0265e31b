// What the renderer can trace. Embree asserts on coordinates near 1.8e18, in the
// trees it builds and in the rays it is given, so nothing beyond these bounds
// reaches it: a proxy voxel whose box or positions lie beyond
// kMaxTraceableCoordinate has no tree, and an instance whose world bounds lie
// beyond it, or whose transform shrinks the proxy so far that a ray inside those
// bounds would reach such coordinates in proxy space, is left out of the top level.
// Both are unhittable; the geometry store counts them so that the program can say so.
#pragma once

#include <cmath>

#include "renderer/vutils_math.h"

namespace VUtils {

// In scene units, in world space and in a proxy's own space alike; far beyond
// what a scene file may place (translations within 1e7, scales within 1e5).
constexpr float kMaxTraceableCoordinate = 1e9f;
// The largest entry of an instance transform's inverse 3x3 part (a scale down to
// 1e-8): a world point within the bound then maps to at most 3e17 in proxy space.
constexpr float kMaxTraceableInverseEntry = 1e8f;

inline bool TraceableCoordinate(float v) { return std::fabs(v) <= kMaxTraceableCoordinate; }  // false for NaN

inline bool TraceablePoint(const Vector& p) {
  return TraceableCoordinate(p.x) && TraceableCoordinate(p.y) && TraceableCoordinate(p.z);
}

inline bool TraceableBox(const Box& b) { return TraceablePoint(b.pmin) && TraceablePoint(b.pmax); }

}  // namespace VUtils
