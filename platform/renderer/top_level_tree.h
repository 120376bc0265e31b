// TopLevelTree: the acceleration tree over the frame's registered primitives. Embree's
// builder (rtcBuildBVH) lays it out as four-wide nodes that this class owns: a node
// (two cache lines) holds its children's boxes and references; a leaf is the
// primitive itself or a short list of primitives, so the tree costs a fraction of
// a node per primitive and no primitive needs a copy of its bounds. Traversal is front to back and hands each
// leaf's ray to the primitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <embree3/rtcore.h>

#include "renderer/mapped_array.h"
#include "renderer/primitive.h"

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
  void build(RTCDevice device, const PrimitiveArray& primitives);
  void clear();

  bool intersect(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir, float tmin,
                 float& r_tmax, TraceContext& context) const;
  // Nearest hits of a packet of rays; each lane's hit goes to its own context.
  void intersectPacket(const PrimitiveArray& primitives, RayPacket& packet, TraceContext* contexts) const;
  bool occluded(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir, float tmin,
                float tmax, TraceContext& context) const;

  struct alignas(64) Node {
    // Per axis the lower then the upper bounds of the four children.
    float bounds[6][4];
    uint64_t child[4];  // kEmpty, a leaf (address | kLeaf or kLeafList) or a node index times four
  };
  static constexpr uint64_t kLeaf = 1;      // one primitive
  static constexpr uint64_t kLeafList = 2;  // a count, then that many primitives
  static constexpr uint64_t kTags = kLeaf | kLeafList;
  static constexpr uint64_t kEmpty = ~uint64_t(0);

  size_t nodeCount() const { return nodeCount_; }

 private:
  template <bool kAnyHit>
  bool traverse(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir, float tmin,
                float& r_tmax, TraceContext& context) const;

  void Prefetch(uint64_t ref) const;

  RTCBVH lists_ = nullptr;  // owns the leaf lists
  MappedArray<Node> nodes_;  // reserved address space, touched only as nodes are made
  size_t nodeCount_ = 0;
  uint64_t root_ = kEmpty;
};

}  // namespace VUtils
