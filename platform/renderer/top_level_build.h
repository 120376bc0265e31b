// The parallel builder of the top-level tree: four-wide nodes over the frame's
// primitives, made on every core that oneTBB gives the calling thread's arena. A
// leaf is a run of up to kMaxLeafSize primitives in the tree's own primitive order,
// so no leaf needs a list of its own and the tree holds every box that traversal
// tests. Nodes split the primitives in the Morton order of their centres where that
// order's leading bit changes, and by the SAH from 64 primitives down. The builder
// keeps 8 bytes per primitive (its code and index, sorted by radix), which become the
// primitives in leaf order; it keeps no boxes, but asks a primitive for its box where
// it needs it: once for the codes and once more in the small ranges that the SAH splits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/mapped_array.h"
#include "renderer/primitive.h"

namespace VUtils {

// References: a node is its index times four; a leaf has bit 0 set, its primitive
// count less one in bits 1 to 3 and the index of its first primitive above. A node
// holds its children's in 32 bits: below 2^30 nodes and 2^28 primitives in leaves.
namespace top_level_ref {
constexpr uint64_t kLeafBit = 1;
constexpr uint64_t kEmpty = ~uint64_t(0);
constexpr unsigned kMaxLeafSize = 8;
constexpr size_t kMaxPrimitives = size_t(1) << 28;
inline bool IsLeaf(uint64_t ref) { return (ref & kLeafBit) != 0; }
inline size_t NodeIndex(uint64_t ref) { return size_t(ref >> 2); }
inline uint64_t NodeRef(size_t index) { return uint64_t(index) << 2; }
inline uint64_t LeafRef(size_t first, size_t count) {
  return (uint64_t(first) << 4) | (uint64_t(count - 1) << 1) | kLeafBit;
}
inline size_t LeafFirst(uint64_t ref) { return size_t(ref >> 4); }
inline size_t LeafCount(uint64_t ref) { return size_t((ref >> 1) & 7) + 1; }
}  // namespace top_level_ref

struct TopLevelNode {
  // Per axis the lower then the upper bounds of the four children.
  alignas(16) float bounds[6][4];
  uint32_t child[4];  // a reference, or all bits set where there is no child

  uint64_t ref(int c) const { return child[c] == ~uint32_t(0) ? top_level_ref::kEmpty : child[c]; }
};
static_assert(sizeof(TopLevelNode) == 112);

struct TopLevelBuildResult {
  MappedArray<TopLevelNode> nodes;
  MappedArray<const StaticPrimitive*> leafPrimitives;  // the primitives in leaf order
  size_t nodeCount = 0;
  uint64_t root = top_level_ref::kEmpty;
  // Primitives the tree cannot hold: those past the first `limit`, or every one when
  // there is no memory for the tree's arrays. They are never hit.
  size_t leftOut = 0;
};

// Builds over the primitives' bounds (the first `limit` of them); primitives with
// empty bounds are left out. Without memory for its arrays the result has no root.
TopLevelBuildResult BuildTopLevel(const PrimitiveArray& primitives, size_t limit = top_level_ref::kMaxPrimitives);

}  // namespace VUtils
