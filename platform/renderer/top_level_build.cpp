#include "renderer/top_level_build.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <immintrin.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

namespace VUtils {
namespace {

using namespace top_level_ref;

// A primitive test costs about half a node visit: a packet meets most instances only
// at their sphere in world space, and few go on into their source's space.
constexpr float kTraversalCost = 1.f, kIntersectionCost = 0.5f;
constexpr int kBins = 16;
// Ranges larger than this are built on several threads.
constexpr size_t kParallelSize = 16384;
// Below this depth of nodes the splits follow the Morton order and the SAH; deeper,
// ranges split at their middle, so that the tree stays within the traversal's stack
// however the boxes lie.
constexpr int kSahDepth = 32;
// Room for the unused rest of every thread's block of node indices.
constexpr size_t kNodeSlack = 256 * 1024;
// Ranges up to this size are split by the SAH, on their boxes fetched again from
// their primitives; larger ones split where their Morton order's leading bit changes
// and are measured from below, once their subtree is made.
constexpr size_t kSmallSize = 64;
// The primitives are read in chunks of this many, the same in every pass over them.
constexpr size_t kChunkSize = 16384;

// A box in SSE lanes x, y, z; the fourth lane is never read.
struct Aabb {
  __m128 lo = _mm_set1_ps(INFINITY);
  __m128 hi = _mm_set1_ps(-INFINITY);
  void grow(const Aabb& b) {
    lo = _mm_min_ps(lo, b.lo);
    hi = _mm_max_ps(hi, b.hi);
  }
  void growPoint(__m128 p) {
    lo = _mm_min_ps(lo, p);
    hi = _mm_max_ps(hi, p);
  }
  float lower(int axis) const { return Lane(lo, axis); }
  float upper(int axis) const { return Lane(hi, axis); }
  float extent(int axis) const { return upper(axis) - lower(axis); }
  float halfArea() const {
    alignas(16) float d[4];
    _mm_store_ps(d, _mm_sub_ps(hi, lo));
    if (!(d[0] >= 0.f && d[1] >= 0.f && d[2] >= 0.f)) return 0.f;
    return d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
  }
  static float Lane(__m128 v, int axis) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[axis];
  }
};

// The builder's entry for a primitive: its Morton code above its index among the
// registered primitives, so that ordering the keys orders by code and then by index.
// After the build the same slot holds the primitive's pointer in leaf order.
using Key = uint64_t;
uint32_t CodeOf(Key k) { return uint32_t(k >> 32); }
uint32_t IndexOf(Key k) { return uint32_t(k); }

// A primitive of a small range with its box, laid out so that each half loads as
// one SSE register.
struct alignas(16) BuildPrim {
  float lo[3];
  uint32_t indexLane;  // its index among the registered primitives, as kFourthLane says
  float hi[3];
  uint32_t slotLane;  // its place in the range as fetched, which travels with it
  // The fourth lanes hold numbers that are normal floats, never subnormal ones, so
  // that the arithmetic on whole registers (whose fourth lane is never read) takes
  // no slow path for them.
  static constexpr uint32_t kFourthLane = 0x40000000;
  static_assert(kMaxPrimitives <= kFourthLane / 4);
  BuildPrim() = default;
  BuildPrim(const Box& b, uint32_t index, uint32_t slot)
      : lo{b.pmin.x, b.pmin.y, b.pmin.z},
        indexLane(index | kFourthLane),
        hi{b.pmax.x, b.pmax.y, b.pmax.z},
        slotLane(slot | kFourthLane) {}
  uint32_t index() const { return indexLane & ~kFourthLane; }
  uint32_t slot() const { return slotLane & ~kFourthLane; }
  __m128 lower() const { return _mm_load_ps(lo); }
  __m128 upper() const { return _mm_load_ps(hi); }
  // Twice the centre, which orders and bins the same as the centre.
  __m128 centroid() const { return _mm_add_ps(lower(), upper()); }
  float centroid(int a) const { return lo[a] + hi[a]; }
};
static_assert(sizeof(BuildPrim) == 32);

// Grows a box by a primitive's box as by its two corners, one after the other; in a
// range without a NaN or a negative zero (kPlain) min and max give the same bits in
// any order, and the lower corner alone can lower the box, the upper alone raise it.
template <bool kPlain>
void Grow(Aabb& box, const BuildPrim& p) {
  if constexpr (kPlain) {
    box.lo = _mm_min_ps(box.lo, p.lower());
    box.hi = _mm_max_ps(box.hi, p.upper());
  } else {
    box.growPoint(p.lower());
    box.growPoint(p.upper());
  }
}

// A run of a small range's primitives with the box of their boxes and the box of
// their centroids.
struct Range {
  size_t begin = 0, end = 0;
  Aabb bounds, centroids;
  // The range's centroid orders are kept (see SmallState) and need no sorting.
  bool ordered = false;
  size_t count() const { return end - begin; }
};

Range MeasureRange(const BuildPrim* prims, size_t begin, size_t end) {
  Range r{begin, end, {}, {}};
  for (size_t i = begin; i < end; ++i) {
    Grow<false>(r.bounds, prims[i]);
    r.centroids.growPoint(prims[i].centroid());
  }
  return r;
}

// Places centroids into kBins equal bins per axis of the range's centroid box.
struct Binner {
  __m128 base, scale;
  bool usable[3];
  explicit Binner(const Aabb& centroids) {
    alignas(16) float s[4] = {0.f, 0.f, 0.f, 0.f};
    for (int a = 0; a < 3; ++a) {
      const float extent = centroids.extent(a);
      usable[a] = extent > 0.f && std::isfinite(extent);
      s[a] = usable[a] ? kBins * 0.99999f / extent : 0.f;
    }
    base = centroids.lo;
    scale = _mm_load_ps(s);
  }
  // The bins of a centroid on the three axes.
  void bins(const BuildPrim& p, int r_bin[4]) const {
    __m128 f = _mm_mul_ps(_mm_sub_ps(p.centroid(), base), scale);
    f = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(float(kBins - 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r_bin), _mm_cvttps_epi32(f));
  }
};

// The half areas of four boxes: the same operations as Aabb::halfArea, so the same
// bits. kSpanning: every box's upper corner is at least its lower one on each axis,
// which halfArea's test then finds, so it is left out.
template <bool kSpanning = false>
inline __m128 HalfAreas4(const __m128* lo, const __m128* hi) {
  const __m128 zero = _mm_setzero_ps();
  __m128 x = _mm_sub_ps(hi[0], lo[0]), y = _mm_sub_ps(hi[1], lo[1]);
  __m128 z = _mm_sub_ps(hi[2], lo[2]), w = _mm_sub_ps(hi[3], lo[3]);
  _MM_TRANSPOSE4_PS(x, y, z, w);
  const __m128 area = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, y), _mm_mul_ps(y, z)), _mm_mul_ps(z, x));
  if constexpr (kSpanning) return area;
  const __m128 spans = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmpge_ps(y, zero)), _mm_cmpge_ps(z, zero));
  return _mm_and_ps(spans, area);
}

// The costs of four splits from the boxes and counts of their sides, as the cost of
// one split is reckoned: the left area times its count plus the right area times its
// count, where a split with nothing on the right costs infinity. kSpanning: every box
// spans (see HalfAreas4) and every split that is read has primitives on its right.
template <bool kSpanning = false>
inline __m128 SplitCosts4(const __m128* leftLo, const __m128* leftHi, __m128i leftCount, const __m128* rightLo,
                          const __m128* rightHi, __m128i rightCount) {
  if constexpr (kSpanning) {
    return _mm_add_ps(_mm_mul_ps(HalfAreas4<true>(leftLo, leftHi), _mm_cvtepi32_ps(leftCount)),
                      _mm_mul_ps(HalfAreas4<true>(rightLo, rightHi), _mm_cvtepi32_ps(rightCount)));
  }
  const __m128 rightEmpty = _mm_castsi128_ps(_mm_cmpeq_epi32(rightCount, _mm_setzero_si128()));
  const __m128 rightCost =
      _mm_or_ps(_mm_andnot_ps(rightEmpty, _mm_mul_ps(HalfAreas4(rightLo, rightHi), _mm_cvtepi32_ps(rightCount))),
                _mm_and_ps(rightEmpty, _mm_set1_ps(INFINITY)));
  return _mm_add_ps(_mm_mul_ps(HalfAreas4(leftLo, leftHi), _mm_cvtepi32_ps(leftCount)), rightCost);
}

// Per axis and bin: how many centroids fall in and the box of their boxes, so that a
// split's two sides are measured from the bins.
struct BoxBins {
  uint32_t count[3][kBins] = {};
  Aabb box[3][kBins];
  // A primitive whose box holds neither a NaN nor a negative zero, in a range of
  // such: min and max give the same bits in any order there, so its box's lower and
  // upper corners alone grow the bin's. Bins, for other ranges, grows its own way.
  void add(const BuildPrim& p, const int b[4]) {
    const __m128 lo = p.lower(), hi = p.upper();
    for (int a = 0; a < 3; ++a) {
      ++count[a][b[a]];
      box[a][b[a]].lo = _mm_min_ps(box[a][b[a]].lo, lo);
      box[a][b[a]].hi = _mm_max_ps(box[a][b[a]].hi, hi);
    }
  }
  // The box of the bins [first, last) of an axis into the range's.
  void side(int axis, int first, int last, Range& r_side) const {
    for (int b = first; b < last; ++b) r_side.bounds.grow(box[axis][b]);
  }
};

// With the box of each bin's centroids too, grown as the primitives come, for a range
// where a NaN or a negative zero makes the order of min and max show in the bits.
struct Bins : BoxBins {
  Aabb centroids[3][kBins];
  void add(const BuildPrim& p, const int b[4]) {
    const __m128 lo = p.lower(), hi = p.upper(), c = p.centroid();
    for (int a = 0; a < 3; ++a) {
      ++count[a][b[a]];
      box[a][b[a]].growPoint(lo);
      box[a][b[a]].growPoint(hi);
      centroids[a][b[a]].growPoint(c);
    }
  }
  // The boxes of the bins [first, last) of an axis into the range's.
  void side(int axis, int first, int last, Range& r_side) const {
    for (int b = first; b < last; ++b) {
      r_side.bounds.grow(box[axis][b]);
      r_side.centroids.grow(centroids[axis][b]);
    }
  }
};

struct Split {
  int axis = -1;
  int bin = 0;  // the left side holds the bins below this one
};

// The weight of four candidate splits: their cost where they are candidates and the
// cost is no NaN, infinity otherwise, so that they never win.
inline __m128 Weigh(__m128 cost, __m128 candidate) {
  const __m128 valid = _mm_and_ps(candidate, _mm_cmpord_ps(cost, cost));
  return _mm_or_ps(_mm_and_ps(valid, cost), _mm_andnot_ps(valid, _mm_set1_ps(INFINITY)));
}

// The first split at the lowest weight below infinity among rows of weights (the first
// width of each, a multiple of four), row by row, as a scan that takes only a lower
// cost finds; row -1 when there is none.
constexpr int kWeighed = 16;
struct Lowest {
  int row = -1, index = 0;
  float cost = INFINITY;
};
inline Lowest FirstLowest(const float (*weights)[kWeighed], int rows, int width) {
  __m128 lowest = _mm_set1_ps(INFINITY);
  for (int a = 0; a < rows; ++a) {
    for (int i = 0; i < width; i += 4) lowest = _mm_min_ps(lowest, _mm_load_ps(weights[a] + i));
  }
  lowest = _mm_min_ps(lowest, _mm_shuffle_ps(lowest, lowest, _MM_SHUFFLE(1, 0, 3, 2)));
  lowest = _mm_min_ps(lowest, _mm_shuffle_ps(lowest, lowest, _MM_SHUFFLE(2, 3, 0, 1)));
  Lowest best;
  if (!(_mm_cvtss_f32(lowest) < INFINITY)) return best;
  for (int a = 0; a < rows; ++a) {
    for (int i = 0; i < width; i += 4) {
      const int equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(weights[a] + i), lowest));
      if (equal == 0) continue;
      best.row = a;
      best.index = i + __builtin_ctz(unsigned(equal));
      best.cost = weights[a][best.index];
      return best;
    }
  }
  return best;
}

Split BestSplit(const BoxBins& bins, const Binner& binner) {
  static_assert(kBins == kWeighed);
  alignas(16) float weights[3][kWeighed];
  for (int a = 0; a < 3; ++a) {
    if (!binner.usable[a]) {
      std::fill(weights[a], weights[a] + kWeighed, INFINITY);
      continue;
    }
    // The boxes right of each bin's lower edge, then left of it, and the cost of
    // every split; one with nothing on the left is none.
    __m128 leftLo[kBins], leftHi[kBins], rightLo[kBins], rightHi[kBins];
    alignas(16) int32_t rightCount[kBins], leftCount[kBins];
    leftLo[0] = leftHi[0] = rightLo[0] = rightHi[0] = _mm_setzero_ps();
    leftCount[0] = rightCount[0] = 0;
    Aabb right;
    uint32_t count = 0;
    for (int b = kBins - 1; b > 0; --b) {
      right.grow(bins.box[a][b]);
      count += bins.count[a][b];
      rightCount[b] = int32_t(count);
      rightLo[b] = right.lo;
      rightHi[b] = right.hi;
    }
    Aabb left;
    count = 0;
    for (int b = 1; b < kBins; ++b) {
      left.grow(bins.box[a][b - 1]);
      count += bins.count[a][b - 1];
      leftCount[b] = int32_t(count);
      leftLo[b] = left.lo;
      leftHi[b] = left.hi;
    }
    const __m128i none = _mm_setzero_si128();
    for (int b = 0; b < kBins; b += 4) {
      const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(leftCount + b));
      const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(rightCount + b));
      const __m128 cost = SplitCosts4(leftLo + b, leftHi + b, l, rightLo + b, rightHi + b, r);
      const __m128 candidate = _mm_castsi128_ps(_mm_cmpgt_epi32(l, none));
      _mm_store_ps(weights[a] + b, Weigh(cost, candidate));
    }
  }
  const Lowest lowest = FirstLowest(weights, 3, kWeighed);
  Split best;
  if (lowest.row >= 0) best = {lowest.row, lowest.index};
  return best;
}

// Moves the primitives on the left of a split (the set bits of left, a mask over the
// n primitives from first) to the front, and returns how many there are: the same
// moves as std::partition makes, the first primitive of the right side from the front
// swapped with the last of the left side from the back until they meet, found from
// the masks without a branch per primitive.
size_t PartitionByMask(BuildPrim* first, size_t n, uint64_t left) {
  auto below = [](size_t i) { return i >= 64 ? ~uint64_t(0) : (uint64_t(1) << i) - 1; };
  const uint64_t right = ~left & below(n);
  size_t lo = 0, hi = n;  // what is still unexamined
  for (;;) {
    const uint64_t ahead = right & ~below(lo);
    const size_t f = ahead != 0 ? size_t(__builtin_ctzll(ahead)) : n;
    if (f >= hi) return hi;
    const uint64_t behind = left & below(hi) & ~below(f + 1);
    if (behind == 0) return f;
    const size_t t = size_t(63 - __builtin_clzll(behind));
    std::swap(first[f], first[t]);
    lo = f + 1;
    hi = t;
  }
}

// Few primitives are split exactly: each axis in centroid order, every position
// weighed. Cheaper than filling bins, and better.
constexpr size_t kSweepSize = 16;
// Ranges of fewer are split without their centroid orders.
constexpr size_t kSortedSize = 3;

struct SweepSplit {
  float cost = INFINITY;  // left area times count plus right area times count
  size_t leftCount = 0;
  Aabb left, right;  // no centroid boxes: a side this small is never binned
};

// What the build of a fetched small range keeps beside its primitives, by their
// slots. The halves of a range that the sweep split keep its centroid orders, so
// that they need no new sort: each axis's order is parted into the two halves as it
// stands, and only runs of equal centroids are put back into the range's order, which
// gives the order that sorting the range would. Without a NaN among the centroids
// only; with one every range is sorted as it lies.
struct SmallState {
  uint8_t order[3][kSmallSize];   // per axis, slots; a range's part lies at its places
  uint8_t place[kSmallSize];      // per slot, its place among the range's primitives
  float centroid[3][kSmallSize];  // per axis and slot
  uint8_t bin[3][kSmallSize];     // per axis and slot, from the last binning
  bool keepOrders = false;
  bool plain = false;  // no NaN and no negative zero in any box (see BoxBins::add)
};

// The highest bit in which the first and last Morton code of a sorted range differ
// splits it where that bit turns on; equal codes split at the middle.
size_t MortonSplitPoint(const Key* keys, size_t begin, size_t end) {
  const uint32_t first = CodeOf(keys[begin]), last = CodeOf(keys[end - 1]);
  if (first == last) return begin + (end - begin) / 2;
  const uint32_t bit = 1u << (31 - __builtin_clz(first ^ last));
  return size_t(std::partition_point(keys + begin, keys + end, [&](Key k) { return (CodeOf(k) & bit) == 0; }) - keys);
}

class Builder;

// Each thread takes node indices in blocks, so that threads do not queue on one
// counter; a block's unused rest costs address space only.
struct IndexBlock {
  size_t next = 0, end = 0, made = 0;
};

// The SAH build of a small range on its boxes, fetched into prims (local positions
// from 0); leaves are numbered from offset, the range's place among the keys.
class SmallBuild {
 public:
  SmallBuild(Builder& b, IndexBlock& i, BuildPrim* p, const BuildPrim* f, SmallState& s, size_t o)
      : builder(b), block(i), prims(p), fetched(f), state(s), offset(o) {}

  // Either splits the range in two (true) or finds it better as one leaf (false;
  // only for ranges of at most kMaxLeafSize); r_left and r_right may be written either way.
  bool splitRange(const Range& r, int depth, Range& r_left, Range& r_right);
  // The reference of a subtree over the range, its nodes made here and below.
  uint64_t build(const Range& r, int depth, Aabb& r_bounds);
  // Finds the best split of a range of at most kSweepSize and leaves the range in
  // that order.
  template <bool kPlain>
  SweepSplit sweep(const Range& r);
  uint64_t leaf(const Range& r, Aabb& r_bounds) const {
    r_bounds = r.bounds;
    return LeafRef(offset + r.begin, r.count());
  }

 private:
  Builder& builder;
  IndexBlock& block;  // the building thread's
  BuildPrim* prims;
  const BuildPrim* fetched;  // by slot
  SmallState& state;
  size_t offset;
};

class Builder {
 public:
  Builder(const PrimitiveArray& p, Key* k, TopLevelNode* n, size_t c) : primitives(p), keys(k), nodes(n), capacity(c) {}

  const PrimitiveArray& primitives;
  Key* keys;
  TopLevelNode* nodes;
  size_t capacity;
  std::atomic<size_t> next{0};
  static constexpr size_t kIndexBlock = 64;
  tbb::enumerable_thread_specific<IndexBlock> indexBlocks;

  size_t newNodeIndex(IndexBlock& block) {
    if (block.next == block.end) {
      block.next = next.fetch_add(kIndexBlock);
      block.end = block.next + kIndexBlock;
    }
    ++block.made;
    return block.next++;
  }

  // A node over up to four children, its index from the calling thread's block;
  // r_bounds receives the box of them all.
  uint64_t makeNode(IndexBlock& block, const uint64_t refs[4], const Aabb bounds[4], Aabb& r_bounds) {
    const size_t index = newNodeIndex(block);
    if (index >= capacity) return kEmpty;
    TopLevelNode& node = nodes[index];
    // The children's boxes turned into the node's rows, per axis four lower and then
    // four upper bounds: a child's corner in, an axis's row out.
    __m128 lx = bounds[0].lo, ly = bounds[1].lo, lz = bounds[2].lo, lw = bounds[3].lo;
    __m128 ux = bounds[0].hi, uy = bounds[1].hi, uz = bounds[2].hi, uw = bounds[3].hi;
    _MM_TRANSPOSE4_PS(lx, ly, lz, lw);  // lx, ly, lz now rows
    _MM_TRANSPOSE4_PS(ux, uy, uz, uw);
    _mm_store_ps(node.bounds[0], lx);
    _mm_store_ps(node.bounds[1], ux);
    _mm_store_ps(node.bounds[2], ly);
    _mm_store_ps(node.bounds[3], uy);
    _mm_store_ps(node.bounds[4], lz);
    _mm_store_ps(node.bounds[5], uz);
    r_bounds = Aabb();
    for (int c = 0; c < 4; ++c) {
      node.child[c] = refs[c] == kEmpty ? ~uint32_t(0) : uint32_t(refs[c]);
      r_bounds.grow(bounds[c]);
    }
    return NodeRef(index);
  }

  // The small range [begin, end) of the keys with the boxes of its primitives, in
  // key order; afterwards the keys hold the indices in the order the build left.
  struct SmallRange {
    BuildPrim prims[kSmallSize];
    BuildPrim fetched[kSmallSize];  // by slot
    SmallState state;
    Range range;
    size_t offset = 0;
    // Built on one thread, which takes its nodes' indices from its block.
    SmallBuild sah(Builder& b) { return SmallBuild(b, b.indexBlocks.local(), prims, fetched, state, offset); }
  };
  void fetch(size_t begin, size_t end, SmallRange& r_small) const {
    // The range's primitives lie anywhere in memory: all of them are asked for
    // before the first is read, so that their misses overlap.
    const StaticPrimitive* found[kSmallSize];
    for (size_t i = begin; i < end; ++i) {
      const StaticPrimitive* p = primitives[IndexOf(keys[i])];
      _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(p) + 64, _MM_HINT_T0);
      found[i - begin] = p;
    }
    __m128 nan = _mm_setzero_ps();          // a NaN centroid, lanes x, y, z
    __m128i special = _mm_setzero_si128();  // NaN or negative zero, lanes x, y, z
    const __m128i negativeZero = _mm_set1_epi32(int(0x80000000u));
    Aabb plainBounds;  // the range's box, if it is plain
    for (size_t i = begin; i < end; ++i) {
      const Box b = found[i - begin]->getBBox();
      const uint32_t slot = uint32_t(i - begin);
      const BuildPrim p(b, IndexOf(keys[i]), slot);
      r_small.fetched[slot] = p;
      r_small.prims[slot] = p;
      alignas(16) float centroid[4];
      const __m128 c = p.centroid();
      _mm_store_ps(centroid, c);
      for (int a = 0; a < 3; ++a) r_small.state.centroid[a][slot] = centroid[a];
      nan = _mm_or_ps(nan, _mm_cmpunord_ps(c, c));
      const __m128 lo = p.lower(), hi = p.upper();
      special = _mm_or_si128(special, _mm_castps_si128(_mm_or_ps(_mm_cmpunord_ps(lo, lo), _mm_cmpunord_ps(hi, hi))));
      special = _mm_or_si128(special, _mm_cmpeq_epi32(_mm_castps_si128(lo), negativeZero));
      special = _mm_or_si128(special, _mm_cmpeq_epi32(_mm_castps_si128(hi), negativeZero));
      Grow<true>(plainBounds, p);
    }
    const bool anyNan = (_mm_movemask_ps(nan) & 7) != 0;
    r_small.state.keepOrders = !anyNan;
    r_small.state.plain = !anyNan && (_mm_movemask_ps(_mm_castsi128_ps(special)) & 7) == 0;
    if (r_small.state.plain) {
      // Its centroid box is measured where a binning needs it (see splitRange).
      r_small.range = {0, end - begin, plainBounds, {}};
    } else {
      r_small.range = MeasureRange(r_small.prims, 0, end - begin);
    }
    r_small.offset = begin;
  }
  void storeOrder(const SmallRange& small) const {
    for (size_t i = 0; i < small.range.count(); ++i) keys[small.offset + i] = small.prims[i].index();
  }

  uint64_t buildSmall(size_t begin, size_t end, int depth, Aabb& r_bounds) {
    SmallRange small;
    fetch(begin, end, small);
    const uint64_t ref = small.sah(*this).build(small.range, depth, r_bounds);
    storeOrder(small);
    return ref;
  }

  size_t mortonSplit(size_t begin, size_t end, int depth) const {
    return depth < kSahDepth ? MortonSplitPoint(keys, begin, end) : begin + (end - begin) / 2;
  }

  // The reference of a subtree over a range of more than kSmallSize keys: two
  // halves at the Morton split, each split once more, up to four children. A small
  // half is split by the SAH at once, and its children made, while its boxes are here.
  uint64_t buildMorton(size_t begin, size_t end, int depth, Aabb& r_bounds) {
    const size_t mid = mortonSplit(begin, end, depth);
    const size_t halves[2][2] = {{begin, mid}, {mid, end}};
    uint64_t refs[4] = {kEmpty, kEmpty, kEmpty, kEmpty};
    Aabb bounds[4];
    size_t pending[4][2];  // the children still to build, by their key ranges
    bool made[4] = {};
    int count = 0;
    for (const auto& half : halves) {
      const size_t b = half[0], e = half[1];
      if (e - b > kSmallSize) {
        const size_t m = mortonSplit(b, e, depth);
        pending[count][0] = b;
        pending[count++][1] = m;
        pending[count][0] = m;
        pending[count++][1] = e;
        continue;
      }
      SmallRange small;
      fetch(b, e, small);
      SmallBuild sah = small.sah(*this);
      Range quarters[2];
      if (!sah.splitRange(small.range, depth, quarters[0], quarters[1])) {
        made[count] = true;  // a half that would not split is better as one leaf
        refs[count] = sah.leaf(small.range, bounds[count]);
        ++count;
      } else {
        for (const Range& q : quarters) {
          made[count] = true;
          refs[count] = q.count() == 1 ? sah.leaf(q, bounds[count]) : sah.build(q, depth + 1, bounds[count]);
          ++count;
        }
      }
      storeOrder(small);
    }
    tbb::task_group group;
    for (int c = 0; c < count; ++c) {
      if (made[c]) continue;
      const size_t b = pending[c][0], e = pending[c][1];
      if (e - b <= kSmallSize) {
        refs[c] = buildSmall(b, e, depth + 1, bounds[c]);
      } else if (e - b > kParallelSize) {
        group.run([this, &refs, &bounds, b, e, c, depth] { refs[c] = buildMorton(b, e, depth + 1, bounds[c]); });
      } else {
        refs[c] = buildMorton(b, e, depth + 1, bounds[c]);
      }
    }
    group.wait();
    return makeNode(indexBlocks.local(), refs, bounds, r_bounds);
  }
};

template <bool kPlain>
SweepSplit SmallBuild::sweep(const Range& r) {
  const size_t n = r.count();
  BuildPrim* first = prims + r.begin;
  if (n < kSortedSize) {
    // Two primitives split alike on every axis, at the same cost, the sum of their
    // areas in either order: the first axis's order, as sorting makes it, is taken.
    SweepSplit two;
    const bool swap = first[0].centroid(0) > first[1].centroid(0);
    const BuildPrim lower = first[swap], upper = first[!swap];
    Grow<kPlain>(two.left, lower);
    Grow<kPlain>(two.right, upper);
    const float cost = two.left.halfArea() * 1.f + two.right.halfArea() * 1.f;
    if (!(cost < INFINITY)) return {};
    first[0] = lower;
    first[1] = upper;
    two.cost = cost;
    two.leftCount = 1;
    return two;
  }
  uint8_t* const place = state.place;
  uint8_t* order[3] = {state.order[0] + r.begin, state.order[1] + r.begin, state.order[2] + r.begin};
  for (int a = 0; a < 3; ++a) {
    uint8_t* o = order[a];
    const float* centroid = state.centroid[a];
    if (!r.ordered && state.keepOrders) {
      // Sorted as the range lies, equal centroids in the range's order: each goes to
      // the place of its rank, the count of those before it in that order. The ranks
      // of four primitives are counted at once: a primitive before them in the range
      // comes first where its centroid is no greater, one after them where it is less.
      alignas(16) float c[kSweepSize];
      for (size_t i = 0; i < n; ++i) c[i] = centroid[first[i].slot()];
      for (size_t i = n; i < kSweepSize; ++i) c[i] = NAN;  // ranked, never placed
      const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
      for (size_t q = 0; q < n; q += 4) {
        const __m128 ci = _mm_load_ps(c + q);
        __m128i rank = _mm_setzero_si128();
        auto countIn = [&rank](__m128 before) { rank = _mm_sub_epi32(rank, _mm_castps_si128(before)); };
        for (size_t j = 0; j < q; ++j) countIn(_mm_cmple_ps(_mm_set1_ps(c[j]), ci));
        const size_t quadEnd = std::min(q + 4, n);
        for (size_t j = q; j < quadEnd; ++j) {
          const __m128 cj = _mm_set1_ps(c[j]);
          const __m128 earlier = _mm_castsi128_ps(_mm_cmpgt_epi32(lane, _mm_set1_epi32(int(j - q))));
          countIn(_mm_or_ps(_mm_cmplt_ps(cj, ci), _mm_and_ps(_mm_cmpeq_ps(cj, ci), earlier)));
        }
        for (size_t j = quadEnd; j < n; ++j) countIn(_mm_cmplt_ps(_mm_set1_ps(c[j]), ci));
        alignas(16) int32_t ranks[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ranks), rank);
        for (size_t i = q; i < quadEnd; ++i) o[ranks[i - q]] = uint8_t(first[i].slot());
      }
      continue;
    }
    if (!r.ordered) {
      // With a NaN: sorted as the range lies by insertion, which places a NaN as
      // the comparisons fall.
      for (size_t i = 0; i < n; ++i) {
        const uint8_t slot = uint8_t(first[i].slot());
        const float c = centroid[slot];
        size_t k = i;
        while (k > 0 && centroid[o[k - 1]] > c) {
          o[k] = o[k - 1];
          --k;
        }
        o[k] = slot;
      }
      continue;
    }
    // Runs of equal centroids back into the range's order.
    for (size_t i = 1; i < n; ++i) {
      const uint8_t slot = o[i];
      const float c = centroid[slot];
      size_t k = i;
      while (k > 0 && centroid[o[k - 1]] == c && place[o[k - 1]] > place[slot]) {
        o[k] = o[k - 1];
        --k;
      }
      o[k] = slot;
    }
  }
  // Per axis the boxes of the first i and of the last n - i primitives in that order,
  // and the cost of every split, four at a time, for i from 1 to n - 1 at [i - 1]: a
  // split that leaves a side empty is none.
  static_assert(kSweepSize == kWeighed);
  alignas(16) float costs[3][kWeighed];
  const size_t rounded = (n - 1 + 3) & ~size_t(3);
  const __m128 zero = _mm_setzero_ps();
  const __m128i count = _mm_set1_epi32(int(n));
  __m128 leftLo[3][kSweepSize], leftHi[3][kSweepSize], rightLo[3][kSweepSize], rightHi[3][kSweepSize];
  for (int a = 0; a < 3; ++a) {
    const uint8_t* o = order[a];
    for (size_t i = n - 1; i < rounded; ++i) leftLo[a][i] = leftHi[a][i] = rightLo[a][i] = rightHi[a][i] = zero;
    Aabb right;
    for (size_t i = n; i-- > 1;) {
      Grow<kPlain>(right, fetched[o[i]]);
      rightLo[a][i - 1] = right.lo;
      rightHi[a][i - 1] = right.hi;
    }
    Aabb left;
    for (size_t i = 1; i < n; ++i) {
      Grow<kPlain>(left, fetched[o[i - 1]]);
      leftLo[a][i - 1] = left.lo;
      leftHi[a][i - 1] = left.hi;
    }
    for (size_t i = 0; i < rounded; i += 4) {
      const __m128i leftCount = _mm_add_epi32(_mm_set1_epi32(int(i + 1)), _mm_setr_epi32(0, 1, 2, 3));
      // A plain range's boxes span, and its splits up to n - 1 have primitives on the right.
      const __m128 cost = SplitCosts4<kPlain>(leftLo[a] + i, leftHi[a] + i, leftCount, rightLo[a] + i, rightHi[a] + i,
                                              _mm_sub_epi32(count, leftCount));
      _mm_store_ps(costs[a] + i, Weigh(cost, _mm_castsi128_ps(_mm_cmplt_epi32(leftCount, count))));
    }
  }
  SweepSplit best;
  const Lowest lowest = FirstLowest(costs, 3, int(rounded));
  if (lowest.row < 0) return best;
  const int bestAxis = lowest.row;
  best.leftCount = size_t(lowest.index) + 1;
  best.cost = lowest.cost;
  const uint8_t* o = order[bestAxis];
  for (size_t i = 0; i < n; ++i) {
    first[i] = fetched[o[i]];
    place[o[i]] = uint8_t(i);
  }
  // The sides' boxes as the sweep grew them: the left one in the same order as its
  // primitives lie, the right one in the opposite order, which gives the same bits
  // only where min and max do in any order (kPlain).
  best.left.lo = leftLo[bestAxis][lowest.index];
  best.left.hi = leftHi[bestAxis][lowest.index];
  if constexpr (kPlain) {
    best.right.lo = rightLo[bestAxis][lowest.index];
    best.right.hi = rightHi[bestAxis][lowest.index];
  } else {
    for (size_t i = best.leftCount; i < n; ++i) Grow<kPlain>(best.right, first[i]);
  }
  // The other axes' orders parted into the two sides, each side as it stood, where a
  // side is large enough to sort (see kSortedSize).
  const uint8_t leftCount = uint8_t(best.leftCount);
  if (best.leftCount < kSortedSize && n - best.leftCount < kSortedSize) return best;
  for (int a = 0; a < 3; ++a) {
    if (a == bestAxis) continue;
    uint8_t parted[kSweepSize];
    size_t l = 0, rr = best.leftCount;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t slot = order[a][i];
      const bool isLeft = place[slot] < leftCount;
      parted[isLeft ? l : rr] = slot;
      l += isLeft;
      rr += !isLeft;
    }
    std::memcpy(order[a], parted, n);
  }
  return best;
}

bool SmallBuild::splitRange(const Range& r, int depth, Range& r_left, Range& r_right) {
  const size_t n = r.count();
  if (n <= 1) return false;
  // A range of a few primitives stays one leaf unless the node over its two sides,
  // whose cost is given, is cheaper.
  auto leafIsCheaper = [&](float cost) {
    const float area = r.bounds.halfArea();
    return !(kTraversalCost * area + kIntersectionCost * cost < kIntersectionCost * float(n) * area);
  };
  size_t mid = r.begin + n / 2;
  const bool sah = depth < kSahDepth;
  if (sah && n <= kSweepSize) {
    const SweepSplit s = state.plain ? sweep<true>(r) : sweep<false>(r);
    if (s.leftCount == 0) {
      if (n <= kMaxLeafSize) return false;
      // Every box the same: the middle split below.
    } else {
      if (n <= kMaxLeafSize && leafIsCheaper(s.cost)) return false;
      mid = r.begin + s.leftCount;
      r_left = {r.begin, mid, s.left, {}, state.keepOrders};
      r_right = {mid, r.end, s.right, {}, state.keepOrders};
      return true;
    }
  } else if (sah) {
    // Bins the range, splits it where the bins say, if anywhere, and measures the
    // two sides from the bins (BoxBins or Bins, as the range's boxes allow).
    auto binnedSplit = [&](const Binner& binner, auto& bins) {
      uint8_t(*binOf)[kSmallSize] = state.bin;
      for (size_t i = r.begin; i < r.end; ++i) {
        int b[4];
        binner.bins(prims[i], b);
        for (int a = 0; a < 3; ++a) binOf[a][prims[i].slot()] = uint8_t(b[a]);
        bins.add(prims[i], b);
      }
      const Split s = BestSplit(bins, binner);
      if (s.axis < 0) return false;
      // The primitives left of the split go to the front; both sides stay non-empty
      // because the split was chosen from the same bins.
      const uint8_t* sideBin = binOf[s.axis];
      uint64_t left = 0;
      for (size_t i = r.begin; i < r.end; ++i) left |= uint64_t(sideBin[prims[i].slot()] < s.bin) << (i - r.begin);
      mid = r.begin + PartitionByMask(prims + r.begin, n, left);
      r_left = {r.begin, mid, {}, {}};
      r_right = {mid, r.end, {}, {}};
      bins.side(s.axis, 0, s.bin, r_left);
      bins.side(s.axis, s.bin, kBins, r_right);
      return true;
    };
    if (state.plain) {
      // The centroids' box measured here: the same bits as the bins' would give.
      Aabb centroids;
      for (size_t i = r.begin; i < r.end; ++i) centroids.growPoint(prims[i].centroid());
      BoxBins bins;
      if (binnedSplit(Binner(centroids), bins)) return true;
    } else {
      Bins bins;
      if (binnedSplit(Binner(r.centroids), bins)) return true;
    }
    // Every centroid in one place: any order will do.
  }
  r_left = MeasureRange(prims, r.begin, mid);
  r_right = MeasureRange(prims, mid, r.end);
  if (n <= kMaxLeafSize) {
    const float cost =
        r_left.bounds.halfArea() * float(r_left.count()) + r_right.bounds.halfArea() * float(r_right.count());
    if (leafIsCheaper(cost)) return false;
  }
  return true;
}

uint64_t SmallBuild::build(const Range& r, int depth, Aabb& r_bounds) {
  Range halves[2];
  if (!splitRange(r, depth, halves[0], halves[1])) return leaf(r, r_bounds);
  // Each half splits once more: up to four children.
  Range children[4];
  bool isLeaf[4] = {};
  int count = 0;
  for (const Range& half : halves) {
    // Split into the children's places; a half that would not split is better as one
    // leaf, in the first of them.
    if (splitRange(half, depth, children[count], children[count + 1])) {
      count += 2;
    } else {
      isLeaf[count] = true;
      children[count++] = half;
    }
  }
  // A place that a leaf left free takes the two halves of the widest child that
  // still splits, so that nodes are full: the leaves stay the same, and a quarter
  // of the nodes goes.
  while (count < 4) {
    int widest = -1;
    for (int c = 0; c < count; ++c) {
      if (isLeaf[c] || children[c].count() == 1) continue;
      if (widest < 0 || children[c].bounds.halfArea() > children[widest].bounds.halfArea()) widest = c;
    }
    if (widest < 0) break;
    Range parts[2];
    if (!splitRange(children[widest], depth, parts[0], parts[1])) {
      isLeaf[widest] = true;
      continue;
    }
    for (int c = count; c > widest + 1; --c) {
      children[c] = children[c - 1];
      isLeaf[c] = isLeaf[c - 1];
    }
    children[widest] = parts[0];
    children[widest + 1] = parts[1];
    isLeaf[widest + 1] = false;
    ++count;
  }
  uint64_t refs[4] = {kEmpty, kEmpty, kEmpty, kEmpty};
  Aabb bounds[4];
  for (int c = 0; c < count; ++c) {
    refs[c] =
        isLeaf[c] || children[c].count() == 1 ? leaf(children[c], bounds[c]) : build(children[c], depth + 1, bounds[c]);
  }
  return builder.makeNode(block, refs, bounds, r_bounds);
}

// Spreads the ten low bits of v to every third bit.
uint32_t SpreadBits(uint32_t v) {
  v &= 0x3FF;
  v = (v | (v << 16)) & 0x030000FF;
  v = (v | (v << 8)) & 0x0300F00F;
  v = (v | (v << 4)) & 0x030C30C3;
  v = (v | (v << 2)) & 0x09249249;
  return v;
}

// What the first pass over the primitives finds: the box of their centroids and how
// many of a chunk have a box.
struct ChunkCensus {
  Aabb centroids;
  size_t boxed = 0;
};

// The keys of the primitives with a box, in index order, into r_keys, and the box of
// their centroids. Each box is asked for once: the first pass keeps each centroid
// (three floats by index, at r_centroids) and marks the primitives with a box, and
// the second makes the codes from them once the box of all centroids is known.
void MakeKeys(const PrimitiveArray& primitives, size_t total, Key* r_keys, float* r_centroids, size_t& r_count) {
  const size_t chunks = (total + kChunkSize - 1) / kChunkSize;
  std::vector<ChunkCensus> census(chunks);
  // A bit per primitive with a box; a chunk's bits fill whole words of its own.
  static_assert(kChunkSize % 64 == 0);
  std::vector<uint64_t> boxed((total + 63) / 64);
  auto chunkRange = [&](size_t c) { return std::pair(c * kChunkSize, std::min(total, (c + 1) * kChunkSize)); };
  tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t c = r.begin(); c != r.end(); ++c) {
      const auto [first, last] = chunkRange(c);
      ChunkCensus& chunk = census[c];
      primitives.forRange(first, last, [&](size_t i, const StaticPrimitive* p) {
        const Box b = p->getBBox();
        if (b.empty()) return;
        float* centroid = r_centroids + 3 * i;
        centroid[0] = b.pmin.x + b.pmax.x;
        centroid[1] = b.pmin.y + b.pmax.y;
        centroid[2] = b.pmin.z + b.pmax.z;
        chunk.centroids.growPoint(_mm_setr_ps(centroid[0], centroid[1], centroid[2], 0.f));
        boxed[i / 64] |= uint64_t(1) << (i % 64);
        ++chunk.boxed;
      });
    }
  });
  Aabb centroids;
  std::vector<size_t> firstKey(chunks);
  r_count = 0;
  for (size_t c = 0; c < chunks; ++c) {
    firstKey[c] = r_count;
    r_count += census[c].boxed;
    centroids.grow(census[c].centroids);
  }
  if (r_count == 0) return;
  float base[3], scale[3];
  for (int a = 0; a < 3; ++a) {
    const float extent = centroids.extent(a);
    base[a] = centroids.lower(a);
    scale[a] = extent > 0.f && std::isfinite(extent) ? 1023.99f / extent : 0.f;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t c = r.begin(); c != r.end(); ++c) {
      const auto [first, last] = chunkRange(c);
      Key* out = r_keys + firstKey[c];
      for (size_t word = first / 64; word * 64 < last; ++word) {
        for (uint64_t bits = boxed[word]; bits != 0; bits &= bits - 1) {
          const size_t i = word * 64 + size_t(__builtin_ctzll(bits));
          const float* centroid = r_centroids + 3 * i;
          uint32_t code = 0;
          for (int a = 0; a < 3; ++a) {
            // A NaN (a centroid of infinite bounds) counts as the lowest place.
            const float t = (centroid[a] - base[a]) * scale[a];
            code |= SpreadBits(static_cast<uint32_t>(t >= 0.f ? std::min(t, 1023.f) : 0.f)) << a;
          }
          *out++ = (Key(code) << 32) | i;
        }
      }
    }
  });
}

// Orders the keys by code, keeping index order among equal codes: a least-significant
// digit radix sort over the code's thirty bits, ten at a time, each pass a count per
// chunk, the chunks' places per digit, and a stable scatter. A digit that every key
// shares is skipped. The passes go from the keys to the second array and back; the
// sorted keys end where the keys were.
void SortByCode(Key* keys, Key* second, size_t count) {
  constexpr int kDigitBits = 10, kDigits = 1 << kDigitBits;
  const size_t chunks = (count + kChunkSize - 1) / kChunkSize;
  std::vector<uint32_t> places(chunks * kDigits);
  std::vector<uint32_t> next(kDigits);
  Key* from = keys;
  Key* to = second;
  for (int shift = 32; shift < 62; shift += kDigitBits) {
    auto digit = [shift](Key k) { return uint32_t(k >> shift) & (kDigits - 1); };
    tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t c = r.begin(); c != r.end(); ++c) {
        uint32_t* histogram = &places[c * kDigits];
        std::fill(histogram, histogram + kDigits, 0u);
        const size_t last = std::min(count, (c + 1) * kChunkSize);
        for (size_t i = c * kChunkSize; i < last; ++i) ++histogram[digit(from[i])];
      }
    });
    // Where each chunk's keys of each digit go: digits in order, chunks in order. The
    // counts are read chunk by chunk, as they lie.
    std::fill(next.begin(), next.end(), 0u);
    for (size_t c = 0; c < chunks; ++c) {
      for (int d = 0; d < kDigits; ++d) next[d] += places[c * kDigits + d];
    }
    uint32_t place = 0;
    bool shared = false;
    for (int d = 0; d < kDigits; ++d) {
      shared = shared || next[d] == count;
      const uint32_t n = next[d];
      next[d] = place;
      place += n;
    }
    if (shared) continue;
    for (size_t c = 0; c < chunks; ++c) {
      for (int d = 0; d < kDigits; ++d) {
        const uint32_t n = places[c * kDigits + d];
        places[c * kDigits + d] = next[d];
        next[d] += n;
      }
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t c = r.begin(); c != r.end(); ++c) {
        uint32_t* place = &places[c * kDigits];
        const size_t last = std::min(count, (c + 1) * kChunkSize);
        for (size_t i = c * kChunkSize; i < last; ++i) to[place[digit(from[i])]++] = from[i];
      }
    });
    std::swap(from, to);
  }
  if (from != keys) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kChunkSize), [&](const tbb::blocked_range<size_t>& r) {
      std::memcpy(keys + r.begin(), from + r.begin(), r.size() * sizeof(Key));
    });
  }
}

}  // namespace

TopLevelBuildResult BuildTopLevel(const PrimitiveArray& primitives, size_t limit) {
  TopLevelBuildResult result;
  const size_t total = std::min({primitives.size(), limit, kMaxPrimitives});
  result.leftOut = primitives.size() - total;
  if (total == 0) return result;
  // Without memory for the tree nothing is in it: the caller is told how much is missing.
  auto noMemory = [&primitives] {
    TopLevelBuildResult none;
    none.leftOut = primitives.size();
    return none;
  };
  // The node array is reserved first, for every primitive: a four-wide tree over n
  // leaves has fewer than n inner nodes, and only the pages of nodes made become
  // resident. Until the build its memory holds the centroids the keys are made from,
  // then the keys' second array while they are sorted, so that its first pages are
  // in place when the nodes come.
  result.nodes = MappedArray<TopLevelNode>(total + kNodeSlack, MappedArray<TopLevelNode>::Commit::kReserveOnly);
  if (!result.nodes.ok()) return noMemory();
  static_assert(sizeof(TopLevelNode) >= 3 * sizeof(float) && sizeof(TopLevelNode) >= sizeof(Key));
  // The keys have their own mapping, which becomes the list of primitives in leaf
  // order, so that giving back the builder's memory really returns it; only the
  // pages of the primitives with a box become resident.
  MappedArray<Key> keys(total, MappedArray<Key>::Commit::kReserveOnly);
  if (!keys.ok()) return noMemory();
  size_t count = 0;
  MakeKeys(primitives, total, keys.data(), reinterpret_cast<float*>(result.nodes.data()), count);
  if (count == 0) {
    result.nodes.reset();
    return result;
  }
  SortByCode(keys.data(), reinterpret_cast<Key*>(result.nodes.data()), count);

  Builder builder(primitives, keys.data(), result.nodes.data(), result.nodes.capacity());
  Aabb rootBounds;
  const uint64_t rootRef =
      count <= kSmallSize ? builder.buildSmall(0, count, 0, rootBounds) : builder.buildMorton(0, count, 0, rootBounds);
  const size_t taken = builder.next.load();
  if (taken > result.nodes.capacity()) return noMemory();
  // The address space past the last block of nodes taken goes back, and with it the
  // rest of the large page that the last nodes began.
  result.nodes = taken > 0 ? std::move(result.nodes).recast<TopLevelNode>(taken) : MappedArray<TopLevelNode>();
  for (const IndexBlock& block : builder.indexBlocks) result.nodeCount += block.made;
  // Each key, which now holds only its primitive's index, becomes that primitive.
  using Leaf = const StaticPrimitive*;
  static_assert(sizeof(Leaf) == sizeof(Key));
  Key* slots = keys.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const Leaf leaf = primitives[IndexOf(slots[i])];
      std::memcpy(&slots[i], &leaf, sizeof(Leaf));
    }
  });
  result.leafPrimitives = std::move(keys).recast<Leaf>(count);
  if (!result.leafPrimitives.ok()) return noMemory();
  result.root = rootRef;
  return result;
}

}  // namespace VUtils
