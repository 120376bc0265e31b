// TopLevelTree: the acceleration tree over the frame's registered primitives, built
// on every core (top_level_build.h) as four-wide nodes: a node (112 bytes)
// holds its children's boxes and references; a leaf is a run of up to eight
// primitives in the tree's own order, so the tree costs a fraction of a node per
// primitive and no primitive needs a copy of its bounds. Traversal is front to back
// and hands each leaf's ray to the primitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "renderer/mapped_array.h"
#include "renderer/primitive.h"
#include "renderer/top_level_build.h"

namespace VUtils {

struct TraceContext;
struct RayPacket;

class TopLevelTree {
 public:
  TopLevelTree() = default;
  ~TopLevelTree();
  TopLevelTree(const TopLevelTree&) = delete;
  TopLevelTree& operator=(const TopLevelTree&) = delete;

  // Builds over the primitives' bounds; primitives with empty bounds are left out.
  void build(const PrimitiveArray& primitives);
  void clear();

  bool intersect(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir, float tmin, float& r_tmax,
                 TraceContext& context) const;
  // Nearest hits of a packet of rays; each lane's hit goes to its own context.
  void intersectPacket(const PrimitiveArray& primitives, RayPacket& packet, TraceContext* contexts) const;
  // The lanes of a packet that something blocks between their tmin and tmax.
  uint32_t occludedPacket(const PrimitiveArray& primitives, RayPacket& packet, TraceContext* contexts) const;
  bool occluded(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir, float tmin, float tmax,
                TraceContext& context) const;

  using Node = TopLevelNode;

  size_t nodeCount() const { return nodeCount_; }
  // Primitives of the last build that the tree could not hold (TopLevelBuildResult::leftOut).
  size_t leftOut() const { return leftOut_; }

 private:
  template <bool kAnyHit>
  bool traverse(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir, float tmin, float& r_tmax,
                TraceContext& context) const;

  void Prefetch(uint64_t ref) const;

  MappedArray<Node> nodes_;  // reserved address space, touched only as nodes are made
  MappedArray<const StaticPrimitive*> leafPrimitives_;
  size_t nodeCount_ = 0;
  size_t leftOut_ = 0;
  uint64_t root_ = top_level_ref::kEmpty;
};

}  // namespace VUtils
