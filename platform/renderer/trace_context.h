// The state of one ray's traversal: Embree's context first, so that the callbacks of
// the top level can find the rest, then the nearest hit found so far.
#pragma once

#include <embree3/rtcore.h>

#include "renderer/vutils_math.h"

namespace VUtils {

class StaticMeshInterfacePrimitive;
class MeshVoxelTree;
class GeometryStore;

struct TraceContext {
  RTCIntersectContext embree;  // must stay first
  GeometryStore* store = nullptr;
  // Nearest hit so far.
  const StaticMeshInterfacePrimitive* instance = nullptr;
  const MeshVoxelTree* tree = nullptr;
  int voxelIndex = -1;
  int faceIndex = -1;
  float u = 0.f, v = 0.f;

  explicit TraceContext(GeometryStore* s) : store(s) { rtcInitIntersectContext(&embree); }
};

inline RTCRay EmbreeRay(const Vector& origin, const Vector& dir, float tmin, float tmax) {
  RTCRay r;
  r.org_x = origin.x; r.org_y = origin.y; r.org_z = origin.z;
  r.dir_x = dir.x; r.dir_y = dir.y; r.dir_z = dir.z;
  r.tnear = tmin;
  r.tfar = tmax;
  r.time = 0.f;
  r.mask = 0xFFFFFFFFu;
  r.id = 0;
  r.flags = 0;
  return r;
}

}  // namespace VUtils
