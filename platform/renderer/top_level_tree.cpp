/*
 * Builds the top-level tree and answers nearest-hit and occlusion queries on it, for one ray or a
 * packet. build takes over the arrays and root of a fresh result, and the queries only read them,
 * so neither build nor clear may overlap a query. A single ray goes through traverse, which keeps
 * a stack of references, tests a node's four boxes at once and hands the ray to the primitives of
 * each leaf it reaches. Packets go to one of two routines, chosen by WideVectorsEnabled().
 */
#include "renderer/top_level_tree.h"

#include <cmath>

#include <immintrin.h>

#include "renderer/packet_traversal.h"
#include "renderer/packet_traversal_impl.h"
#include "renderer/trace_context.h"
#include "renderer/wide_vectors.h"

namespace VUtils {

using namespace top_level_ref;
using namespace packet_traversal;

TopLevelTree::~TopLevelTree() { clear(); }

// The queries look only at root_ to tell whether there is a tree, so it must become kEmpty
// together with the arrays.
void TopLevelTree::clear() {
  nodes_.reset();
  leafPrimitives_.reset();
  nodeCount_ = 0;
  leftOut_ = 0;
  root_ = kEmpty;
}

void TopLevelTree::build(const PrimitiveArray& primitives) {
  // Dropped before BuildTopLevel runs, so that the old tree is not kept until the moves below.
  clear();
  TopLevelBuildResult built = BuildTopLevel(primitives);
  nodes_ = std::move(built.nodes);
  leafPrimitives_ = std::move(built.leafPrimitives);
  nodeCount_ = built.nodeCount;
  leftOut_ = built.leftOut;
  root_ = built.root;
}

namespace {

// The primitives of a leaf reference: r_first and the count returned.
size_t LeafPrimitives(const MappedArray<const StaticPrimitive*>& leafPrimitives, uint64_t ref,
                      const StaticPrimitive* const*& r_first) {
  // For example, 85 is a leaf: 85 >> 4 gives first primitive 5, and bits 1 to 3 hold 2, so the run
  // has 3 primitives.
  r_first = &leafPrimitives[LeafFirst(ref)];
  return LeafCount(ref);
}

}  // namespace

void TopLevelTree::Prefetch(uint64_t ref) const { PrefetchRef(nodes_.data(), leafPrimitives_.data(), ref); }

template <bool kAnyHit>
bool TopLevelTree::traverse(const PrimitiveArray& /*primitives*/, const Vector& origin, const Vector& dir, float tmin,
                            float& r_tmax, TraceContext& context) const {
  if (root_ == kEmpty) return false;
  // A zero component gets a huge finite inverse, because infinity times a zero distance, with the
  // origin on a box plane, would give NaN.
  auto inverse = [](float d) { return d != 0.f ? 1.f / d : std::copysign(1e30f, d); };
  const float inv[3] = {inverse(dir.x), inverse(dir.y), inverse(dir.z)};
  // The bound a ray meets first on each axis: the lower one when it runs upwards.
  const int nearSide[3] = {inv[0] < 0.f, inv[1] < 0.f, inv[2] < 0.f};
  const __m128 ox = _mm_set1_ps(origin.x), oy = _mm_set1_ps(origin.y), oz = _mm_set1_ps(origin.z);
  const __m128 ix = _mm_set1_ps(inv[0]), iy = _mm_set1_ps(inv[1]), iz = _mm_set1_ps(inv[2]);
  const __m128 tminV = _mm_set1_ps(tmin);

  StackEntry stack[kStackSize];
  int top = 0;
  stack[top++] = {root_, 1u, tmin};
  bool hit = false;
  while (top > 0) {
    const StackEntry e = stack[--top];
    // A hit found since this entry was pushed may have shortened r_tmax: an entry at 7 is dropped
    // after a hit at 5.
    if (e.t > r_tmax) continue;
    if (IsLeaf(e.ref)) {
      const StaticPrimitive* const* first = nullptr;
      const size_t count = LeafPrimitives(leafPrimitives_, e.ref, first);
      for (size_t i = 0; i < count; ++i) {
        // Any blocker settles an occlusion query, while a nearest-hit query must try the whole
        // leaf, as a later primitive may be closer.
        if constexpr (kAnyHit) {
          if (first[i]->occluded(origin, dir, tmin, r_tmax, context)) return true;
        } else if (first[i]->intersect(origin, dir, tmin, r_tmax, context)) {
          hit = true;
        }
      }
      continue;
    }
    const Node& node = nodes_[NodeIndex(e.ref)];
    // Loaded anew for each node, so that hits found so far narrow the box test.
    const __m128 tmaxV = _mm_set1_ps(r_tmax);
    // With origin 10, inverse -0.5 and a box from 2 to 8, nearSide is 1: the upper bound gives
    // near 1, the lower gives far 4.
    const __m128 nx = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[0 + nearSide[0]]), ox), ix);
    const __m128 fx = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[1 - nearSide[0]]), ox), ix);
    const __m128 ny = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[2 + nearSide[1]]), oy), iy);
    const __m128 fy = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[3 - nearSide[1]]), oy), iy);
    const __m128 nz = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[4 + nearSide[2]]), oz), iz);
    const __m128 fz = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[5 - nearSide[2]]), oz), iz);
    const __m128 tNear = _mm_max_ps(_mm_max_ps(nx, ny), _mm_max_ps(nz, tminV));
    const __m128 tFar = _mm_min_ps(_mm_min_ps(fx, fy), _mm_min_ps(fz, tmaxV));
    // Equality counts as a hit, so a box with no thickness on an axis is still entered.
    int mask = _mm_movemask_ps(_mm_cmple_ps(tNear, tFar));
    if (mask == 0) continue;
    alignas(16) float tn[4];
    _mm_store_ps(tn, tNear);
    // Push the hit children far to near so that the nearest comes off first.
    StackEntry found[4];
    int count = 0;
    for (int c = 0; c < 4; ++c) {
      // The box test alone does not rule out an absent child, so its reference is checked too.
      if ((mask & (1 << c)) && node.ref(c) != kEmpty) InsertFarToNear(found, count, {node.ref(c), 1u, tn[c]});
    }
    for (int k = 0; k < count && top < kStackSize; ++k) {
      // What comes off the stack soon is fetched while this node is still in work.
      Prefetch(found[k].ref);
      stack[top++] = found[k];
    }
  }
  // An occlusion query that gets here found no blocker, and hit is still false.
  return hit;
}

void TopLevelTree::intersectPacket(const PrimitiveArray& /*primitives*/, RayPacket& packet,
                                   TraceContext* contexts) const {
  if (root_ == kEmpty || packet.count <= 0) return;
  if (WideVectorsEnabled()) {
    TopLevelPacket16(nodes_.data(), leafPrimitives_.data(), root_, packet, contexts, false);
  } else {
    TopLevelPacket4(nodes_.data(), leafPrimitives_.data(), root_, packet, contexts, false);
  }
}

uint32_t TopLevelTree::occludedPacket(const PrimitiveArray& /*primitives*/, RayPacket& packet,
                                      TraceContext* contexts) const {
  if (root_ == kEmpty || packet.count <= 0) return 0;
  return WideVectorsEnabled() ? TopLevelPacket16(nodes_.data(), leafPrimitives_.data(), root_, packet, contexts, true)
                              : TopLevelPacket4(nodes_.data(), leafPrimitives_.data(), root_, packet, contexts, true);
}

bool TopLevelTree::intersect(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir, float tmin,
                             float& r_tmax, TraceContext& context) const {
  return traverse<false>(primitives, origin, dir, tmin, r_tmax, context);
}

bool TopLevelTree::occluded(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir, float tmin,
                            float tmax, TraceContext& context) const {
  // tmax is this function's own copy, so the caller's limit stays as it was.
  return traverse<true>(primitives, origin, dir, tmin, tmax, context);
}

}  // namespace VUtils
