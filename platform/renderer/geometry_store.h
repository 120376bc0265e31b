// GeometryStore: the primitives of the frame being rendered and the top level of
// the acceleration trees over them. Plug-ins take fresh identifiers from it and
// register their primitives one at a time; the core then compiles them, builds the
// top level, traces, and at frame end gives back every voxel the frame acquired.
// A registered primitive is not owned: its maker frees it after the frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <embree3/rtcore.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "renderer/primitive.h"
#include "renderer/top_level_tree.h"
#include "renderer/voxel_tree.h"

namespace VUtils {

struct RayHit;

// What primitives need to build their trees: the renderer's device.
class BuildContext {
 public:
  explicit BuildContext(RTCDevice d) : device(d) {}
  RTCDevice device;
};

class GeometryStore {
 public:
  explicit GeometryStore(BuildContext* context);
  ~GeometryStore();
  GeometryStore(const GeometryStore&) = delete;
  GeometryStore& operator=(const GeometryStore&) = delete;

  // A fresh identifier; identifiers keep growing over the whole render.
  int newPrimitiveId() { return nextId_++; }
  // The identifier that newPrimitiveId gives next, not taken.
  int nextPrimitiveId() const { return nextId_; }
  // The first of count consecutive fresh identifiers.
  int reserveIds(int count);
  // Registers a primitive of the frame under the identifier; a null owner makes it
  // a top-level primitive.
  void addStaticPrimitive(StaticPrimitive* primitive, GenericPrimitive* owner, int id);

  // Registers count records of one array, from first on, as top-level primitives in
  // that order, as addStaticPrimitive(&first[k], nullptr, newPrimitiveId()) would for
  // each k in turn; the frame's list keeps them as one run instead of a pointer each.
  // Their owner links and identifiers are set on every core. The identifier of the
  // first.
  template <class T>
  int addStaticPrimitiveRun(T* first, size_t count) {
    const int firstId = reserveIds(static_cast<int>(count));
    primitives_.addRun(first, count);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 4096), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t k = r.begin(); k != r.end(); ++k) {
        first[k].T::setOwnerLink(nullptr);
        first[k].primitiveId = firstId + static_cast<int>(k);
      }
    });
    return firstId;
  }

  // addStaticPrimitiveRun for records that carry already the identifiers it would
  // give them (the next fresh ones, first + k the k-th) and no owner link: the same
  // registration without a pass over the records.
  template <class T>
  int addNumberedRun(T* first, size_t count) {
    const int firstId = reserveIds(static_cast<int>(count));
    primitives_.addRun(first, count);
    return firstId;
  }

  // Compiles every primitive and builds the top level; then the frame may be traced.
  void prepareFrame();
  // Gives back every voxel the frame acquired and forgets the frame's primitives.
  void endFrame();

  // Nearest hit on ray (shortening ray.tmax); false when nothing is hit.
  bool intersect(RayHit& ray);
  bool occluded(const RayHit& ray);
  // intersect for up to RayPacket::kSize rays at once; same results, shared work.
  void intersectPacket(RayHit* const* rays, int count);
  // occluded for up to RayPacket::kSize rays at once: bit i set when ray i is blocked.
  uint32_t occludedPacket(const RayHit* const* rays, int count);

  // The frame's shared view of a mesh source; registered by compile.
  MeshVoxels* voxelsOf(MeshInterface* mesh);
  MeshVoxels& registerMeshSource(MeshInterface* mesh);

  BuildContext* buildContext() const { return context_; }
  size_t primitiveCount() const { return primitives_.size(); }
  const StaticPrimitive* primitive(unsigned index) const { return primitives_[index]; }
  const VoxelCounts& counts() const { return counts_; }
  uint64_t raysTraced() const { return raysTraced_.load(std::memory_order_relaxed); }
  // Primitives left out for coordinates beyond what the renderer can trace, over the
  // whole render (StaticPrimitive::traceable, counted by prepareFrame); the voxels
  // are counted in counts().
  uint64_t untraceableInstances() const { return untraceableInstances_.load(std::memory_order_relaxed); }
  // Primitives that the top level could not hold, over the whole render: beyond the
  // most one frame's tree takes, or every one of a frame without memory for its tree.
  uint64_t primitivesLeftOut() const { return primitivesLeftOut_; }
  void countRays(uint64_t n) { raysTraced_.fetch_add(n, std::memory_order_relaxed); }

 private:
  // Compiles every primitive, those that can on several threads; counts the untraceable.
  void compileFrame();

  BuildContext* context_;
  int nextId_ = 0;
  PrimitiveArray primitives_;
  std::vector<std::unique_ptr<MeshVoxels>> meshVoxels_;  // sorted by source
  MeshVoxels* lastRegistered_ = nullptr;                 // what most registrations ask for again
  TopLevelTree tree_;
  bool prepared_ = false;
  VoxelCounts counts_;
  std::atomic<uint64_t> raysTraced_{0};
  std::atomic<uint64_t> untraceableInstances_{0};
  uint64_t primitivesLeftOut_ = 0;
};

}  // namespace VUtils
