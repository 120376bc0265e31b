// The renderer's shared voxel geometry. MeshVoxelTree is the acceleration tree of
// one loaded voxel, in the mesh source's own space, kept in the voxel's record so
// that every primitive over the same source uses one tree. MeshVoxels is the
// frame's view of one mesh source: it acquires a voxel the first time a ray needs
// it (once, however many threads ask) and relinquishes all of them at frame end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <embree3/rtcore.h>

#include "renderer/lanes.h"
#include "renderer/mesh_interface.h"
#include "renderer/voxel_hold.h"

namespace VUtils {

// The lanes of rays whose part between tmin and tmax comes within the squared
// distance r2 of the centre c, and the lanes whose origin lies farther from it than
// the squared distance far2.
template <class L>
uint32_t SphereLanes(const Vector& c, float r2, float far2, L ox, L oy, L oz, L dx, L dy, L dz, L tmin, L tmax) {
  const L cx = L::Broadcast(c.x) - ox, cy = L::Broadcast(c.y) - oy, cz = L::Broadcast(c.z) - oz;
  const L along = (cx * dx + cy * dy + cz * dz) / (dx * dx + dy * dy + dz * dz);
  const L t = Min(Max(along, tmin), tmax);
  const L qx = cx - t * dx, qy = cy - t * dy, qz = cz - t * dz;
  return LessEqualMask(qx * qx + qy * qy + qz * qz, L::Broadcast(r2)) |
         ~LessEqualMask(cx * cx + cy * cy + cz * cz, L::Broadcast(far2));
}

class MeshVoxelTree : public VoxelTree {
 public:
  // A tree over the voxel's positions and faces, or null when the voxel has no
  // usable triangles (missing channels, wrong element sizes, indices outside the
  // positions) or positions beyond what the renderer can trace. Normals are used
  // only when they are consistent with the faces.
  static std::unique_ptr<MeshVoxelTree> Build(RTCDevice device, const VoxelRecord& voxel);
  // Whether every position of the voxel is finite and within the traceable
  // coordinates (renderer/traceable.h); true for a voxel without positions.
  static bool TraceablePositions(const VoxelRecord& voxel);
  ~MeshVoxelTree() override;
  MeshVoxelTree(const MeshVoxelTree&) = delete;
  MeshVoxelTree& operator=(const MeshVoxelTree&) = delete;

  uint64_t byteSize() const override { return bytes_; }
  // The voxel the tree was built from, which owns the tree and so outlives it.
  const VoxelRecord& voxel() const { return *voxel_; }
  RTCScene scene() const { return scene_; }
  int faceCount() const { return faceCount_; }
  // Whether the tree's sphere is worth testing before the tree: a sphere around
  // every position that holds less than the positions' box, so that rays through
  // the box's corners can miss it (a rounded rock, a bush; not a stick or a cube).
  bool sphereCulls() const { return sphereCulls_; }
  // The sphere in the source's space: its centre and its squared radius, margin included.
  Vector sphereCentre() const { return {sphere_[0], sphere_[1], sphere_[2]}; }
  float sphereRadius2() const { return sphere_[3]; }
  // The lanes of rays (in the source's space) whose part between tmin and tmax comes
  // within the sphere, and so may hit the tree; every other lane misses it. Lanes
  // whose origin lies beyond a thousand radii are kept, since rounding there could
  // exceed the sphere's margin.
  template <class L>
  uint32_t sphereLanes(L ox, L oy, L oz, L dx, L dy, L dz, L tmin, L tmax) const {
    return SphereLanes(sphereCentre(), sphere_[3], sphere_[3] * 1e6f, ox, oy, oz, dx, dy, dz, tmin, tmax);
  }
  // The face's corners, in the source's space.
  void corners(int face, Vector r_p[3]) const;
  // The face normal (reversed when the voxel says so), not of unit length.
  Vector faceNormal(int face) const;
  // The interpolated vertex normal at the barycentric weights, or the face
  // normal when the voxel has no usable normals.
  Vector smoothNormal(int face, const Vector& bary) const;
  // The vertex normals at the face's corners, or the face normal three times; not
  // of unit length.
  void cornerNormals(int face, Vector r_n[3]) const;

 private:
  MeshVoxelTree() = default;
  void boundingSphere(uint64_t positionCount);
  RTCScene scene_ = nullptr;
  const VoxelRecord* voxel_ = nullptr;
  const float* positions_ = nullptr;  // in the tree's own buffers
  const uint32_t* faces_ = nullptr;
  const float* normals_ = nullptr;  // in the voxel's channels, which outlive the tree
  const int32_t* normalFaces_ = nullptr;
  int faceCount_ = 0;
  bool reversed_ = false;
  float sphere_[4] = {0.f, 0.f, 0.f, 0.f};  // centre, squared radius with a margin for rounding
  bool sphereCulls_ = false;
  uint64_t bytes_ = 0;
};

struct VoxelCounts {
  std::atomic<uint64_t> voxelsLoaded{0};
  std::atomic<uint64_t> bytesLoaded{0};
  std::atomic<uint64_t> bytesFreed{0};
  // Voxels left out for coordinates beyond what the renderer can trace (a box or
  // positions, renderer/traceable.h), once per source of a frame.
  std::atomic<uint64_t> voxelsUntraceable{0};
};

class MeshVoxels {
 public:
  MeshVoxels(MeshInterface* mesh, RTCDevice device, VoxelCounts* counts);
  ~MeshVoxels();  // relinquishes what is still held
  MeshVoxels(const MeshVoxels&) = delete;
  MeshVoxels& operator=(const MeshVoxels&) = delete;

  MeshInterface* mesh() const { return mesh_; }
  int voxelCount() const { return slotCount_; }
  // Voxels with geometry, in index order.
  const std::vector<int>& geometryVoxels() const { return geometryVoxels_; }
  const Box& box(int voxel) const { return slots_[voxel].box; }
  // The voxel's tree, acquiring and building it on first use; null when the voxel
  // cannot be loaded or has no triangles. Safe from many threads.
  const MeshVoxelTree* tree(int voxel);
  // Whether the voxel has been asked for already (r_tree then receives its tree,
  // null when it has none): what tree() would give, without loading anything.
  bool asked(int voxel, const MeshVoxelTree*& r_tree) const {
    const Slot& slot = slots_[voxel];
    if (slot.state.load(std::memory_order_acquire) == 0) return false;
    r_tree = slot.tree;
    return true;
  }
  // Gives every acquired voxel back to the source.
  void relinquishAll();

 private:
  struct Slot {
    Box box;
    std::atomic<int> state{0};  // 0 not yet asked, 1 done (tree may be null)
    std::mutex lock;            // held while the voxel loads
    const MeshVoxelTree* tree = nullptr;
    VoxelHold voxel;  // from the first ask to relinquishAll
  };
  const MeshVoxelTree* treeOf(VoxelRecord& record);

  MeshInterface* mesh_;
  RTCDevice device_;
  VoxelCounts* counts_;
  int slotCount_ = 0;
  std::unique_ptr<Slot[]> slots_;
  std::vector<int> geometryVoxels_;
  std::mutex treesLock_;  // the records' trees and tree counters
  std::condition_variable treeBuilt_;
  std::vector<const VoxelRecord*> building_;  // records whose tree a slot is building
};

}  // namespace VUtils
