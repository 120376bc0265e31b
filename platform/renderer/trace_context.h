// The state of one ray's traversal: the store being traced and the nearest hit
// found so far, and the packet form of rays traced together.
#pragma once

#include <embree3/rtcore.h>

#include "renderer/vutils_math.h"

namespace VUtils {

class StaticMeshInterfacePrimitive;
class MeshVoxelTree;
class GeometryStore;

struct TraceContext {
  GeometryStore* store = nullptr;
  // Nearest hit so far.
  const StaticMeshInterfacePrimitive* instance = nullptr;
  const MeshVoxelTree* tree = nullptr;
  int voxelIndex = -1;
  int faceIndex = -1;
  float u = 0.f, v = 0.f;

  TraceContext() = default;
  explicit TraceContext(GeometryStore* s) : store(s) {}

  // Keeps a hit on face `face` of voxel `voxel` of an instance as the nearest so far.
  void record(const StaticMeshInterfacePrimitive* hitInstance, const MeshVoxelTree* hitTree, int voxel, unsigned face,
              float hitU, float hitV) {
    instance = hitInstance;
    tree = hitTree;
    voxelIndex = voxel;
    faceIndex = static_cast<int>(face);
    u = hitU;
    v = hitV;
  }
};

// Up to thirty-two rays traced together, one lane each (a bit each in the masks of
// lanes); tmax shortens as hits are found.
struct RayPacket {
  static constexpr int kSize = 32;
  alignas(64) float ox[kSize], oy[kSize], oz[kSize];
  alignas(64) float dx[kSize], dy[kSize], dz[kSize];
  alignas(64) float tmin[kSize], tmax[kSize];
  int count = 0;
};

inline RTCRay EmbreeRay(const Vector& origin, const Vector& dir, float tmin, float tmax) {
  RTCRay r;
  r.org_x = origin.x;
  r.org_y = origin.y;
  r.org_z = origin.z;
  r.dir_x = dir.x;
  r.dir_y = dir.y;
  r.dir_z = dir.z;
  r.tnear = tmin;
  r.tfar = tmax;
  r.time = 0.f;
  r.mask = 0xFFFFFFFFu;
  r.id = 0;
  r.flags = 0;
  return r;
}

}  // namespace VUtils
