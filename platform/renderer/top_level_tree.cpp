#include "renderer/top_level_tree.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <immintrin.h>

#include "renderer/trace_context.h"
#include "renderer/wide_vectors.h"

namespace VUtils {

namespace {

using namespace top_level_ref;

// The builder's trees are at most 32 SAH levels and then halving ones deep (under 50
// for any count that fits the identifiers); three entries more per level.
constexpr int kStackSize = 256;

struct StackEntry {
  uint64_t ref;
  uint32_t lanes;  // rays of a packet that entered the box
  float t;         // where the nearest of them entered
};

// Keeps found[0 .. count) ordered far to near, so that pushing them in order
// brings the nearest child off the stack first.
void InsertFarToNear(StackEntry* found, int& count, const StackEntry& e) {
  int k = count++;
  while (k > 0 && found[k - 1].t < e.t) {
    found[k] = found[k - 1];
    --k;
  }
  found[k] = e;
}

}  // namespace

TopLevelTree::~TopLevelTree() { clear(); }

void TopLevelTree::clear() {
  nodes_.reset();
  leafPrimitives_.reset();
  nodeCount_ = 0;
  root_ = kEmpty;
}

void TopLevelTree::build(const PrimitiveArray& primitives, TopLevelSplit split) {
  clear();
  TopLevelBuildResult built = BuildTopLevel(primitives, split);
  nodes_ = std::move(built.nodes);
  leafPrimitives_ = std::move(built.leafPrimitives);
  nodeCount_ = built.nodeCount;
  root_ = built.root;
}

namespace {

// The primitives of a leaf reference: r_first and the count returned.
size_t LeafPrimitives(const MappedArray<const StaticPrimitive*>& leafPrimitives, uint64_t ref,
                      const StaticPrimitive* const*& r_first) {
  r_first = &leafPrimitives[LeafFirst(ref)];
  return LeafCount(ref);
}

// What comes off the stack soon is fetched while a node is still in work: a node's
// two cache lines, or a leaf's first primitive.
void PrefetchRef(const TopLevelNode* nodes, const MappedArray<const StaticPrimitive*>& leafPrimitives, uint64_t ref) {
  const char* p = IsLeaf(ref) ? reinterpret_cast<const char*>(leafPrimitives[LeafFirst(ref)])
                              : reinterpret_cast<const char*>(&nodes[NodeIndex(ref)]);
  _mm_prefetch(p, _MM_HINT_T0);
  _mm_prefetch(p + 64, _MM_HINT_T0);
}

}  // namespace

void TopLevelTree::Prefetch(uint64_t ref) const { PrefetchRef(nodes_.data(), leafPrimitives_, ref); }

template <bool kAnyHit>
bool TopLevelTree::traverse(const PrimitiveArray& /*primitives*/, const Vector& origin, const Vector& dir,
                            float tmin, float& r_tmax, TraceContext& context) const {
  if (root_ == kEmpty) return false;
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
    if (e.t > r_tmax) continue;
    if (IsLeaf(e.ref)) {
      const StaticPrimitive* const* first = nullptr;
      const size_t count = LeafPrimitives(leafPrimitives_, e.ref, first);
      for (size_t i = 0; i < count; ++i) {
        if constexpr (kAnyHit) {
          if (first[i]->occluded(origin, dir, tmin, r_tmax, context)) return true;
        } else if (first[i]->intersect(origin, dir, tmin, r_tmax, context)) {
          hit = true;
        }
      }
      continue;
    }
    const Node& node = nodes_[NodeIndex(e.ref)];
    const __m128 tmaxV = _mm_set1_ps(r_tmax);
    const __m128 nx = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[0 + nearSide[0]]), ox), ix);
    const __m128 fx = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[1 - nearSide[0]]), ox), ix);
    const __m128 ny = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[2 + nearSide[1]]), oy), iy);
    const __m128 fy = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[3 - nearSide[1]]), oy), iy);
    const __m128 nz = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[4 + nearSide[2]]), oz), iz);
    const __m128 fz = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.bounds[5 - nearSide[2]]), oz), iz);
    const __m128 tNear = _mm_max_ps(_mm_max_ps(nx, ny), _mm_max_ps(nz, tminV));
    const __m128 tFar = _mm_min_ps(_mm_min_ps(fx, fy), _mm_min_ps(fz, tmaxV));
    int mask = _mm_movemask_ps(_mm_cmple_ps(tNear, tFar));
    if (mask == 0) continue;
    alignas(16) float tn[4];
    _mm_store_ps(tn, tNear);
    // Push the hit children far to near so that the nearest comes off first.
    StackEntry found[4];
    int count = 0;
    for (int c = 0; c < 4; ++c) {
      if ((mask & (1 << c)) && node.child[c] != kEmpty) InsertFarToNear(found, count, {node.child[c], 1u, tn[c]});
    }
    for (int k = 0; k < count && top < kStackSize; ++k) {
      // What comes off the stack soon is fetched while this node is still in work.
      Prefetch(found[k].ref);
      stack[top++] = found[k];
    }
  }
  return hit;
}

namespace {

// The packet's sixteen lanes in one register each: where the processor has
// sixteen-wide vectors a node's child costs one box test for the whole packet.
__attribute__((target("avx512f"))) void IntersectPacket16(const TopLevelTree::Node* nodes,
                                                          const MappedArray<const StaticPrimitive*>& leafPrimitives,
                                                          uint64_t root, RayPacket& packet, TraceContext* contexts) {
  constexpr int kSize = RayPacket::kSize;
  const int n = std::min(packet.count, kSize);
  const __mmask16 used = __mmask16((1u << n) - 1);
  // Unused lanes never hit: their interval is empty.
  const __m512 ox = _mm512_maskz_loadu_ps(used, packet.ox), oy = _mm512_maskz_loadu_ps(used, packet.oy),
               oz = _mm512_maskz_loadu_ps(used, packet.oz);
  const __m512 ix = _mm512_maskz_mov_ps(used, SafeReciprocal16(_mm512_maskz_loadu_ps(used, packet.dx)));
  const __m512 iy = _mm512_maskz_mov_ps(used, SafeReciprocal16(_mm512_maskz_loadu_ps(used, packet.dy)));
  const __m512 iz = _mm512_maskz_mov_ps(used, SafeReciprocal16(_mm512_maskz_loadu_ps(used, packet.dz)));
  const __m512 tmin = _mm512_mask_loadu_ps(_mm512_set1_ps(INFINITY), used, packet.tmin);
  for (int i = n; i < kSize; ++i) {
    packet.ox[i] = packet.oy[i] = packet.oz[i] = 0.f;
    packet.tmax[i] = -INFINITY;
  }
  StackEntry stack[kStackSize];
  int top = 0;
  stack[top++] = {root, uint32_t(used), -INFINITY};
  while (top > 0) {
    const StackEntry e = stack[--top];
    // Lanes whose nearest hit so far lies before the box need not enter it.
    __m512 tmax = _mm512_load_ps(packet.tmax);
    const uint32_t lanes = _mm512_mask_cmp_ps_mask(__mmask16(e.lanes), _mm512_set1_ps(e.t), tmax, _CMP_LE_OQ);
    if (lanes == 0) continue;
    if (IsLeaf(e.ref)) {
      const StaticPrimitive* const* first = nullptr;
      const size_t count = LeafPrimitives(leafPrimitives, e.ref, first);
      // The records of a list are fetched together rather than one miss after another.
      for (size_t i = 1; i < count; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(first[i]), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(first[i]) + 64, _MM_HINT_T0);
      }
      for (size_t i = 0; i < count; ++i) first[i]->intersectPacket(packet, lanes, contexts);
      continue;
    }
    const TopLevelTree::Node& node = nodes[NodeIndex(e.ref)];
    StackEntry found[4];
    int count = 0;
    for (int c = 0; c < 4; ++c) {
      if (node.child[c] == kEmpty) continue;
      const __m512 ax = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(node.bounds[0][c]), ox), ix);
      const __m512 bx = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(node.bounds[1][c]), ox), ix);
      const __m512 ay = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(node.bounds[2][c]), oy), iy);
      const __m512 by = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(node.bounds[3][c]), oy), iy);
      const __m512 az = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(node.bounds[4][c]), oz), iz);
      const __m512 bz = _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(node.bounds[5][c]), oz), iz);
      const __m512 tNear = _mm512_max_ps(_mm512_max_ps(_mm512_min_ps(ax, bx), _mm512_min_ps(ay, by)),
                                         _mm512_max_ps(_mm512_min_ps(az, bz), tmin));
      const __m512 tFar = _mm512_min_ps(_mm512_min_ps(_mm512_max_ps(ax, bx), _mm512_max_ps(ay, by)),
                                        _mm512_min_ps(_mm512_max_ps(az, bz), tmax));
      const __mmask16 hitLanes = _mm512_mask_cmp_ps_mask(__mmask16(lanes), tNear, tFar, _CMP_LE_OQ);
      if (hitLanes == 0) continue;
      InsertFarToNear(found, count, {node.child[c], uint32_t(hitLanes), _mm512_mask_reduce_min_ps(hitLanes, tNear)});
    }
    for (int k = 0; k < count && top < kStackSize; ++k) {
      PrefetchRef(nodes, leafPrimitives, found[k].ref);
      stack[top++] = found[k];
    }
  }
}

}  // namespace

void TopLevelTree::intersectPacket(const PrimitiveArray& /*primitives*/, RayPacket& packet,
                                   TraceContext* contexts) const {
  if (root_ == kEmpty || packet.count <= 0) return;
  if (WideVectorsEnabled()) {
    IntersectPacket16(nodes_.data(), leafPrimitives_, root_, packet, contexts);
    return;
  }
  constexpr int kSize = RayPacket::kSize, kGroups = kSize / 4;
  const int n = std::min(packet.count, kSize);
  // Rays run across the lanes of four groups of four; unused lanes never hit.
  alignas(64) float ix[kSize], iy[kSize], iz[kSize], tmin[kSize];
  auto inverse = [](float d) { return d != 0.f ? 1.f / d : std::copysign(1e30f, d); };
  for (int i = 0; i < kSize; ++i) {
    const bool used = i < n;
    ix[i] = used ? inverse(packet.dx[i]) : 0.f;
    iy[i] = used ? inverse(packet.dy[i]) : 0.f;
    iz[i] = used ? inverse(packet.dz[i]) : 0.f;
    tmin[i] = used ? packet.tmin[i] : INFINITY;
    if (!used) {
      packet.ox[i] = packet.oy[i] = packet.oz[i] = 0.f;
      packet.tmax[i] = -INFINITY;
    }
  }
  const uint32_t all = (1u << n) - 1;
  StackEntry stack[kStackSize];
  int top = 0;
  stack[top++] = {root_, all, -INFINITY};
  while (top > 0) {
    const StackEntry e = stack[--top];
    // Lanes whose nearest hit so far lies before the box need not enter it.
    uint32_t lanes = 0;
    const __m128 et = _mm_set1_ps(e.t);
    for (int g = 0; g < kGroups; ++g) {
      if (!((e.lanes >> (4 * g)) & 0xF)) continue;
      lanes |= uint32_t(_mm_movemask_ps(_mm_cmple_ps(et, _mm_load_ps(packet.tmax + 4 * g)))) << (4 * g);
    }
    lanes &= e.lanes;
    if (lanes == 0) continue;
    if (IsLeaf(e.ref)) {
      const StaticPrimitive* const* first = nullptr;
      const size_t count = LeafPrimitives(leafPrimitives_, e.ref, first);
      for (size_t i = 0; i < count; ++i) first[i]->intersectPacket(packet, lanes, contexts);
      continue;
    }
    const Node& node = nodes_[NodeIndex(e.ref)];
    StackEntry found[4];
    int count = 0;
    for (int c = 0; c < 4; ++c) {
      if (node.child[c] == kEmpty) continue;
      const __m128 lx = _mm_set1_ps(node.bounds[0][c]), ux = _mm_set1_ps(node.bounds[1][c]);
      const __m128 ly = _mm_set1_ps(node.bounds[2][c]), uy = _mm_set1_ps(node.bounds[3][c]);
      const __m128 lz = _mm_set1_ps(node.bounds[4][c]), uz = _mm_set1_ps(node.bounds[5][c]);
      uint32_t hitLanes = 0;
      __m128 nearest = _mm_set1_ps(INFINITY);
      for (int g = 0; g < kGroups; ++g) {
        if (!((lanes >> (4 * g)) & 0xF)) continue;
        const int o = 4 * g;
        const __m128 ox = _mm_load_ps(packet.ox + o), oy = _mm_load_ps(packet.oy + o), oz = _mm_load_ps(packet.oz + o);
        const __m128 vx = _mm_load_ps(ix + o), vy = _mm_load_ps(iy + o), vz = _mm_load_ps(iz + o);
        const __m128 ax = _mm_mul_ps(_mm_sub_ps(lx, ox), vx), bx = _mm_mul_ps(_mm_sub_ps(ux, ox), vx);
        const __m128 ay = _mm_mul_ps(_mm_sub_ps(ly, oy), vy), by = _mm_mul_ps(_mm_sub_ps(uy, oy), vy);
        const __m128 az = _mm_mul_ps(_mm_sub_ps(lz, oz), vz), bz = _mm_mul_ps(_mm_sub_ps(uz, oz), vz);
        const __m128 tNear = _mm_max_ps(_mm_max_ps(_mm_min_ps(ax, bx), _mm_min_ps(ay, by)),
                                        _mm_max_ps(_mm_min_ps(az, bz), _mm_load_ps(tmin + o)));
        const __m128 tFar = _mm_min_ps(_mm_min_ps(_mm_max_ps(ax, bx), _mm_max_ps(ay, by)),
                                       _mm_min_ps(_mm_max_ps(az, bz), _mm_load_ps(packet.tmax + o)));
        const __m128 inside = _mm_cmple_ps(tNear, tFar);
        const uint32_t m = uint32_t(_mm_movemask_ps(inside)) & ((lanes >> o) & 0xF);
        if (m == 0) continue;
        hitLanes |= m << o;
        nearest = _mm_min_ps(nearest, _mm_or_ps(_mm_and_ps(inside, tNear), _mm_andnot_ps(inside, _mm_set1_ps(INFINITY))));
      }
      if (hitLanes == 0) continue;
      nearest = _mm_min_ps(nearest, _mm_shuffle_ps(nearest, nearest, _MM_SHUFFLE(2, 3, 0, 1)));
      nearest = _mm_min_ps(nearest, _mm_shuffle_ps(nearest, nearest, _MM_SHUFFLE(1, 0, 3, 2)));
      InsertFarToNear(found, count, {node.child[c], hitLanes, _mm_cvtss_f32(nearest)});
    }
    for (int k = 0; k < count && top < kStackSize; ++k) {
      // What comes off the stack soon is fetched while this node is still in work.
      Prefetch(found[k].ref);
      stack[top++] = found[k];
    }
  }
}

bool TopLevelTree::intersect(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir,
                             float tmin, float& r_tmax, TraceContext& context) const {
  return traverse<false>(primitives, origin, dir, tmin, r_tmax, context);
}

bool TopLevelTree::occluded(const PrimitiveArray& primitives, const Vector& origin, const Vector& dir,
                            float tmin, float tmax, TraceContext& context) const {
  return traverse<true>(primitives, origin, dir, tmin, tmax, context);
}

}  // namespace VUtils
