// StaticMeshInterfacePrimitive: one record that renders a voxelised mesh source
// under one transform, without copying the source's geometry. Rays are taken into
// the source's space and tested against the voxels' shared trees; the record holds
// only the transform, its normal matrix, the bounds and a few links, so that many
// millions of them fit. StaticMeshVoxelPrimitive stands for one voxel of one such
// record and MeshFacePrimitive for one face of it; they are made for a hit, with
// the owner links and identifiers that the record's compile reserved.
#pragma once

#include "renderer/mesh_interface.h"
#include "renderer/primitive.h"

namespace VUtils {

class GeometryGenerator;
class MeshVoxelTree;
class VRayCore;

// What the core hands primitives for building their trees.
class BuildContext;

class StaticMeshInterfacePrimitive : public StaticPrimitive {
 public:
  StaticMeshInterfacePrimitive() = default;

  // Keeps the source, transform (source space to world space), owner and build
  // context; computes the normal matrix and the world bounds of the geometry voxels.
  void init(MeshInterface* meshSource, const Transform& tm, BuildContext* context, GeometryGenerator* geomOwner);

  Box getBBox() const override { return bounds; }
  // Reserves one identifier per voxel, once.
  void compile(GeometryStore& store) override;
  bool intersect(const Vector& origin, const Vector& dir, float tmin, float& r_tmax,
                 TraceContext& context) const override;
  bool occluded(const Vector& origin, const Vector& dir, float tmin, float tmax,
                TraceContext& context) const override;
  // Forwarded to the owner of the geometry.
  void fillHitRecord(const RayHit& ray, HitRecord& record) const override;

  MeshInterface* getMeshSource() const { return mesh; }
  const Transform& getTransform() const { return tm; }
  const Matrix& getNormalMatrix() const { return normalTm; }
  GeometryGenerator* getGeometryOwner() const { return geometryOwner; }
  int getFirstVoxelId() const { return firstVoxelId; }
  int getVoxelCount() const { return voxelCount; }

  StaticMeshInterfacePrimitive* next = nullptr;

 private:
  // A proxy-space ray: origin and direction through the inverse transform, built
  // from the normal matrix so that the record need not keep the inverse.
  bool toSourceSpace(const Vector& origin, const Vector& dir, Vector& r_origin, Vector& r_dir) const;
  bool sourceRay(const Vector& origin, const Vector& dir, TraceContext& context, struct SourceRay& r_ray) const;

  int firstVoxelId = -1;
  int voxelCount = 0;
  MeshInterface* mesh = nullptr;
  Transform tm;
  Matrix normalTm;
  Box bounds;
  GeometryGenerator* geometryOwner = nullptr;
  BuildContext* buildContext = nullptr;
};

class StaticMeshVoxelPrimitive : public GenericPrimitive {
 public:
  const StaticMeshInterfacePrimitive* instance() const {
    return static_cast<const StaticMeshInterfacePrimitive*>(owner);
  }
  // Normals at the ray's hit in world space, of unit length.
  Vector getSmoothNormal(const RayHit& ray) const;
  Vector getGNormal(const RayHit& ray) const;
  // The hit face's first corner and its two edges, in world space.
  void getTriangle(const RayHit& ray, Vector r_triangle[3]) const;

  int voxelIndex = -1;
  const MeshVoxelTree* tree = nullptr;
};

class MeshFacePrimitive : public GenericPrimitive {};

// Fills the geometric fields of a hit record from a hit on a mesh primitive:
// primitive, ray value, distance, point, normals, face, barycentric weights,
// triangle and voxel. The shading partners are the caller's.
void FillMeshHit(const RayHit& ray, HitRecord& record);

}  // namespace VUtils
