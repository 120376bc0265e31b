// MeshNodeInstance: the core's own render instance of a node whose object is a
// plain mesh. Each frame it turns the node's mesh into an in-memory mesh source in
// object space and registers one mesh primitive under the node's transform; it is
// its own hit-record filler, shade instance, shade data and shadeable.
#pragma once

#include <memory>

#include "renderer/memory_mesh.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vrender_instance.h"

namespace VUtils {

class MeshNodeInstance final : public VRenderInstance,
                               public Shadeable,
                               public GeometryGenerator,
                               public ShadeInstance,
                               public DefaultShadeData {
 public:
  void frameBegin(TimeValue t, VRayCore* core) override;
  void buildFrameGeometry(VRayCore* core) override;
  void frameEnd(VRayCore* core) override;

  void shade(VRayContext& rc) override { fullShade(rc, 0); }
  void fillHitRecord(const RayHit& ray, HitRecord& record) override;

  Vector worldToObjectVector(const VRayContext& /*rc*/, const Vector& v) override { return v * worldToNode.m; }
  Vector worldToObjectPoint(const VRayContext& /*rc*/, const Vector& p) override { return p * worldToNode; }
  Vector objectToWorldVector(const VRayContext& /*rc*/, const Vector& v) override { return v * nodeToWorld.m; }
  Vector objectToWorldPoint(const VRayContext& /*rc*/, const Vector& p) override { return p * nodeToWorld; }

  int faceMapVertices(float r_out[9], int channel, const VRayContext& rc) override;
  // The hit face's material ID, from the mesh source's face-info records.
  int faceInfoValue(const VRayContext& rc) override;

 private:
  Transform nodeToWorld, worldToNode;
  std::unique_ptr<MemoryMesh> source;
  StaticMeshSource shared;
  StaticMeshInterfacePrimitive primitive;
};

}  // namespace VUtils
