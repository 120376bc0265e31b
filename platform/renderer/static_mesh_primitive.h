// StaticMeshInterfacePrimitive: one record that renders a voxelised mesh source
// under one transform, without copying the source's geometry. Rays are taken into
// the source's space and tested against the voxels' shared trees. What every
// instance of a source shares (the source, the owner of its hit records, the build
// context) lives once in a StaticMeshSource that the record points to, so the record
// holds only the transform and a few links (72 bytes) and many millions of them fit:
// the normal matrix, the voxel count and the bounds follow from the transform and the
// source whenever they are asked for, by the rules init states. StaticMeshVoxelPrimitive stands for one voxel of one
// such record and MeshFacePrimitive for one face of it; they are made for a hit, with the owner links and identifiers
// that the record's compile reserved.
#pragma once

#include <atomic>
#include <cstddef>

#include "renderer/mesh_interface.h"
#include "renderer/primitive.h"

namespace VUtils {

class GeometryGenerator;
class MeshVoxelTree;
class MeshVoxels;
class VRayCore;

// What the core hands primitives for building their trees.
class BuildContext;

// What the instances of one mesh source have in common. It must outlive every
// record that points to it; a render keeps one per animation sample.
struct StaticMeshSource {
  MeshInterface* mesh = nullptr;
  BuildContext* buildContext = nullptr;
  GeometryGenerator* geometryOwner = nullptr;  // fills the hit records; null: the kit does
};

class StaticMeshInterfacePrimitive : public StaticPrimitive {
 public:
  StaticMeshInterfacePrimitive() = default;
  ~StaticMeshInterfacePrimitive() override;
  // Whether the end of a record has nothing to do: so while no record has an owner
  // link (a record at the top level never does), and then a frame's millions of
  // records end without being read (RecordArena::clear).
  static bool endsWithoutWork() { return linkedRecordCount.load(std::memory_order_acquire) == 0; }

  // A record is registered at the top level, where its owner link is null, and so
  // it keeps no link of its own: one set to a primitive is kept aside, in a table
  // that is empty while no record has an owner.
  GenericPrimitive* ownerLink() const override;
  void setOwnerLink(GenericPrimitive* owner) override;

  // Keeps the shared source and the transform (source space to world space). The
  // first voxel identifier is -1 until compile.
  void init(const StaticMeshSource* shared, const Transform& tm);

  // The world bounds of the voxels that have kVoxelGeometry and a box that is not
  // empty: their eight corners under the transform. Empty (min 1e20, max -1e20)
  // when there is none, and for a record beyond what the renderer can trace
  // (renderer/traceable.h): a voxel box beyond the coordinate bound is left out, and
  // so is the whole record when its transform or its world bounds are beyond it.
  Box getBBox() const override;
  // Whether the transform is one the renderer can trace: finite, its entries and
  // offset within the coordinate bound, its inverse within the inverse bound. A
  // singular transform is (it is never hit, see intersect).
  bool traceableTransform() const;
  // Reserves one identifier per voxel, once, and registers the source with the store.
  void compile(GeometryStore& store) override;
  // The same, on any thread: the voxel count (0 once compiled) and the source.
  int compileIds(MeshInterface*& r_source) const override;
  void compileWithIds(int firstId) override;
  // Whether the transform can be traced (traceableTransform).
  bool traceable() const override { return traceableTransform(); }
  bool intersect(const Vector& origin, const Vector& dir, float tmin, float& r_tmax,
                 TraceContext& context) const override;
  bool occluded(const Vector& origin, const Vector& dir, float tmin, float tmax, TraceContext& context) const override;
  // One transform of the packet and one call into each voxel's tree for all its rays.
  bool intersectPacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts) const override;
  uint32_t occludedPacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts) const override;
  // What a packet's way through the record starts with: the source's voxels in the
  // context's store (null: the packet hits nothing), and the cofactors of the
  // transform and its determinant (false when singular or not finite: the same).
  MeshVoxels* sourceVoxels(const TraceContext& context) const;
  bool sourceTransform(Matrix& r_c, float& r_det) const;
  // Forwarded to the owner of the geometry.
  void fillHitRecord(const RayHit& ray, HitRecord& record) const override;

  MeshInterface* getMeshSource() const { return source ? source->mesh : nullptr; }
  const Transform& getTransform() const { return tm; }
  // The cofactors of the transform's 3x3 part, negated when its determinant is
  // negative: normals times this matrix point out of the surface in world space.
  Matrix getNormalMatrix() const;
  GeometryGenerator* getGeometryOwner() const { return source ? source->geometryOwner : nullptr; }
  BuildContext* getBuildContext() const { return source ? source->buildContext : nullptr; }
  const StaticMeshSource* getSource() const { return source; }
  int getFirstVoxelId() const { return firstVoxelId; }
  int getVoxelCount() const;

 private:
  // A proxy-space ray: origin and direction through the inverse transform, built
  // from the cofactors so that the record need not keep the inverse.
  bool toSourceSpace(const Vector& origin, const Vector& dir, Vector& r_origin, Vector& r_dir) const;
  bool sourceRay(const Vector& origin, const Vector& dir, TraceContext& context, struct SourceRay& r_ray) const;
  // The packet against the source's voxels: lanes with a nearer hit, or occluded ones.
  uint32_t sourcePacket(RayPacket& packet, uint32_t laneMask, TraceContext* contexts, bool anyHit) const;

  int firstVoxelId = -1;
  const StaticMeshSource* source = nullptr;
  Transform tm;

  // How many records have an owner link (setOwnerLink keeps them aside).
  static std::atomic<size_t> linkedRecordCount;
};

class StaticMeshVoxelPrimitive : public WithOwner<GenericPrimitive> {
 public:
  const StaticMeshInterfacePrimitive* instance() const {
    return static_cast<const StaticMeshInterfacePrimitive*>(owner);
  }
  // Normals at the ray's hit in world space, of unit length.
  Vector getSmoothNormal(const RayHit& ray) const;
  Vector getGNormal(const RayHit& ray) const;
  // The hit face's first corner and its two edges, in world space.
  void getTriangle(const RayHit& ray, Vector r_triangle[3]) const;
  // The unit world-space normals at the hit face's corners.
  void getCornerNormals(const RayHit& ray, Vector r_normals[3]) const;

  int voxelIndex = -1;
  const MeshVoxelTree* tree = nullptr;
};

class MeshFacePrimitive : public WithOwner<GenericPrimitive> {};

// Fills the geometric fields of a hit record from a hit on a mesh primitive:
// primitive, ray value, distance, point, normals, face, barycentric weights,
// triangle and voxel. The shading partners are the caller's.
void FillMeshHit(const RayHit& ray, HitRecord& record);

}  // namespace VUtils
