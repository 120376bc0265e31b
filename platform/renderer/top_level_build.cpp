#include "renderer/top_level_build.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/task_group.h>

namespace VUtils {

namespace {

using namespace top_level_ref;

// A primitive test costs about two node visits (a transform and a box test per voxel).
constexpr float kTraversalCost = 1.f, kIntersectionCost = 2.f;
constexpr int kBins = 16;
// Ranges larger than this are binned, measured and built on several threads.
constexpr size_t kParallelSize = 16384;
// Below this depth of nodes the SAH chooses; deeper, ranges split at their middle, so
// that the tree stays within the traversal's stack however the boxes lie.
constexpr int kSahDepth = 32;
// Room for the unused rest of every thread's block of node indices.
constexpr size_t kNodeSlack = 256 * 1024;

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

// A primitive's box, its index among the registered primitives and its Morton code,
// laid out so that each half loads as one SSE register.
struct alignas(16) BuildPrim {
  float lo[3];
  uint32_t index;
  float hi[3];
  uint32_t code;
  __m128 lower() const { return _mm_load_ps(lo); }
  __m128 upper() const { return _mm_load_ps(hi); }
  // Twice the centre, which orders and bins the same as the centre.
  __m128 centroid() const { return _mm_add_ps(lower(), upper()); }
  float centroid(int a) const { return lo[a] + hi[a]; }
};
static_assert(sizeof(BuildPrim) == 32);

// A run of primitives with the box of their boxes and the box of their centroids.
struct Range {
  size_t begin = 0, end = 0;
  Aabb bounds, centroids;
  // Morton ranges of many primitives are measured from below, once their subtree is made.
  bool measured = true;
  size_t count() const { return end - begin; }
};

struct RangeBounds {
  Aabb bounds, centroids;
  void add(const BuildPrim& p) {
    bounds.growPoint(p.lower());
    bounds.growPoint(p.upper());
    centroids.growPoint(p.centroid());
  }
  void add(const RangeBounds& o) {
    bounds.grow(o.bounds);
    centroids.grow(o.centroids);
  }
};

Range MeasureRange(const BuildPrim* prims, size_t begin, size_t end) {
  RangeBounds b;
  if (end - begin > kParallelSize) {
    b = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(begin, end, kParallelSize / 4), RangeBounds(),
        [&](const tbb::blocked_range<size_t>& r, RangeBounds acc) {
          for (size_t i = r.begin(); i != r.end(); ++i) acc.add(prims[i]);
          return acc;
        },
        [](RangeBounds x, const RangeBounds& y) {
          x.add(y);
          return x;
        });
  } else {
    for (size_t i = begin; i < end; ++i) b.add(prims[i]);
  }
  return {begin, end, b.bounds, b.centroids};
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
  int bin(const BuildPrim& p, int axis) const {
    int b[4];
    bins(p, b);
    return b[axis];
  }
};

// Per axis and bin: how many centroids fall in, the box of their boxes and the box
// of the centroids themselves, so that a split's two sides are measured from the bins.
struct Bins {
  uint32_t count[3][kBins] = {};
  Aabb box[3][kBins];
  Aabb centroids[3][kBins];
  void add(const BuildPrim& p, const Binner& binner) {
    int b[4];
    binner.bins(p, b);
    const __m128 lo = p.lower(), hi = p.upper(), c = p.centroid();
    for (int a = 0; a < 3; ++a) {
      ++count[a][b[a]];
      box[a][b[a]].growPoint(lo);
      box[a][b[a]].growPoint(hi);
      centroids[a][b[a]].growPoint(c);
    }
  }
  void add(const Bins& o) {
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < kBins; ++b) {
        count[a][b] += o.count[a][b];
        box[a][b].grow(o.box[a][b]);
        centroids[a][b].grow(o.centroids[a][b]);
      }
    }
  }
  // The boxes of the bins [first, last) of an axis.
  void side(int axis, int first, int last, Aabb& r_bounds, Aabb& r_centroids) const {
    for (int b = first; b < last; ++b) {
      r_bounds.grow(box[axis][b]);
      r_centroids.grow(centroids[axis][b]);
    }
  }
};

struct Split {
  int axis = -1;
  int bin = 0;            // the left side holds the bins below this one
  float cost = INFINITY;  // left area times count plus right area times count
};

Split BestSplit(const Bins& bins, const Binner& binner) {
  Split best;
  for (int a = 0; a < 3; ++a) {
    if (!binner.usable[a]) continue;
    float rightCost[kBins];
    uint32_t rightCount = 0;
    Aabb right;
    for (int b = kBins - 1; b > 0; --b) {
      right.grow(bins.box[a][b]);
      rightCount += bins.count[a][b];
      rightCost[b] = rightCount ? right.halfArea() * float(rightCount) : INFINITY;
    }
    uint32_t leftCount = 0;
    Aabb left;
    for (int b = 1; b < kBins; ++b) {
      left.grow(bins.box[a][b - 1]);
      leftCount += bins.count[a][b - 1];
      if (leftCount == 0) continue;
      const float cost = left.halfArea() * float(leftCount) + rightCost[b];
      if (cost < best.cost) best = {a, b, cost};
    }
  }
  return best;
}

Bins BinRange(const BuildPrim* prims, const Range& r, const Binner& binner) {
  if (r.count() <= kParallelSize) {
    Bins bins;
    for (size_t i = r.begin; i < r.end; ++i) bins.add(prims[i], binner);
    return bins;
  }
  return tbb::parallel_reduce(
      tbb::blocked_range<size_t>(r.begin, r.end, kParallelSize / 4), Bins(),
      [&](const tbb::blocked_range<size_t>& range, Bins acc) {
        for (size_t i = range.begin(); i != range.end(); ++i) acc.add(prims[i], binner);
        return acc;
      },
      [](Bins x, const Bins& y) {
        x.add(y);
        return x;
      });
}

// Moves the primitives left of the split to the front; both sides stay non-empty
// because the split was chosen from the same bins.
size_t Partition(BuildPrim* prims, const Range& r, const Split& s, const Binner& binner) {
  BuildPrim* first = prims + r.begin;
  BuildPrim* last = prims + r.end;
  BuildPrim* mid = std::partition(first, last, [&](const BuildPrim& p) { return binner.bin(p, s.axis) < s.bin; });
  return r.begin + size_t(mid - first);
}

// The highest bit in which the first and last Morton code of a sorted range differ
// splits it where that bit turns on; equal codes split at the middle.
size_t MortonSplitPoint(const BuildPrim* prims, const Range& r) {
  const uint32_t first = prims[r.begin].code, last = prims[r.end - 1].code;
  if (first == last) return r.begin + r.count() / 2;
  const uint32_t bit = 1u << (31 - __builtin_clz(first ^ last));
  const BuildPrim* at =
      std::partition_point(prims + r.begin, prims + r.end, [&](const BuildPrim& p) { return (p.code & bit) == 0; });
  return size_t(at - prims);
}

// Few primitives are split exactly: each axis in centroid order, every position
// weighed. Cheaper than filling bins, and better.
constexpr size_t kSweepSize = 16;
// Morton ranges up to this size are measured and split by the SAH from there on.
constexpr size_t kMortonMeasureSize = 64;

struct SweepSplit {
  float cost = INFINITY;  // left area times count plus right area times count
  size_t leftCount = 0;
  Aabb left, leftCentroids, right, rightCentroids;
};

// Finds the best split of a small range and leaves the range in that order.
SweepSplit SweepRange(BuildPrim* prims, const Range& r) {
  const size_t n = r.count();
  BuildPrim* first = prims + r.begin;
  uint8_t order[3][kSweepSize];
  SweepSplit best;
  int bestAxis = -1;
  for (int a = 0; a < 3; ++a) {
    uint8_t* o = order[a];
    for (size_t i = 0; i < n; ++i) {
      size_t k = i;
      const float c = first[i].centroid(a);
      while (k > 0 && first[o[k - 1]].centroid(a) > c) {
        o[k] = o[k - 1];
        --k;
      }
      o[k] = uint8_t(i);
    }
    float rightCost[kSweepSize];
    Aabb right;
    for (size_t i = n; i-- > 1;) {
      right.growPoint(first[o[i]].lower());
      right.growPoint(first[o[i]].upper());
      rightCost[i] = right.halfArea() * float(n - i);
    }
    Aabb left;
    for (size_t i = 1; i < n; ++i) {
      left.growPoint(first[o[i - 1]].lower());
      left.growPoint(first[o[i - 1]].upper());
      const float cost = left.halfArea() * float(i) + rightCost[i];
      if (cost < best.cost) {
        best.cost = cost;
        best.leftCount = i;
        bestAxis = a;
      }
    }
  }
  if (bestAxis < 0) return best;
  BuildPrim sorted[kSweepSize];
  for (size_t i = 0; i < n; ++i) sorted[i] = first[order[bestAxis][i]];
  for (size_t i = 0; i < n; ++i) {
    first[i] = sorted[i];
    Aabb& box = i < best.leftCount ? best.left : best.right;
    Aabb& centroids = i < best.leftCount ? best.leftCentroids : best.rightCentroids;
    box.growPoint(sorted[i].lower());
    box.growPoint(sorted[i].upper());
    centroids.growPoint(sorted[i].centroid());
  }
  return best;
}

class Builder {
 public:
  Builder(BuildPrim* p, TopLevelNode* n, size_t c, TopLevelSplit m) : prims(p), nodes(n), capacity(c), mode(m) {}

  BuildPrim* prims;
  TopLevelNode* nodes;
  size_t capacity;
  TopLevelSplit mode;
  std::atomic<size_t> next{0};
  // Each thread takes node indices in blocks, so that threads do not queue on one
  // counter; a block's unused rest costs address space only.
  struct IndexBlock {
    size_t next = 0, end = 0, made = 0;
  };
  static constexpr size_t kIndexBlock = 256;
  tbb::enumerable_thread_specific<IndexBlock> indexBlocks;

  size_t newNodeIndex() {
    IndexBlock& block = indexBlocks.local();
    if (block.next == block.end) {
      block.next = next.fetch_add(kIndexBlock);
      block.end = block.next + kIndexBlock;
    }
    ++block.made;
    return block.next++;
  }

  // Either splits the range in two (true) or finds it better as one leaf (false;
  // only for ranges of at most kMaxLeafSize).
  bool splitRange(const Range& r, int depth, Range& r_left, Range& r_right) {
    const size_t n = r.count();
    if (n <= 1) return false;
    const float area = r.bounds.halfArea();
    size_t mid = 0;
    float cost = INFINITY;  // of the split, in units of area times primitives
    // Morton ranges turn to the SAH once they are small enough to be measured.
    const bool sah = depth < kSahDepth && (mode == TopLevelSplit::kBinnedSah || r.measured);
    if (sah && n <= kSweepSize) {
      const SweepSplit s = SweepRange(prims, r);
      if (s.leftCount == 0) {
        if (n <= kMaxLeafSize) return false;
        mid = r.begin + n / 2;  // every box the same
      } else {
        if (n <= kMaxLeafSize &&
            !(kTraversalCost * area + kIntersectionCost * s.cost < kIntersectionCost * float(n) * area)) {
          return false;
        }
        mid = r.begin + s.leftCount;
        r_left = {r.begin, mid, s.left, s.leftCentroids};
        r_right = {mid, r.end, s.right, s.rightCentroids};
        return true;
      }
    } else if (sah) {
      const Binner binner(r.centroids);
      const Bins bins = BinRange(prims, r, binner);
      const Split s = BestSplit(bins, binner);
      if (n <= kMaxLeafSize &&
          !(kTraversalCost * area + kIntersectionCost * s.cost < kIntersectionCost * float(n) * area)) {
        return false;
      }
      if (s.axis >= 0) {
        mid = Partition(prims, r, s, binner);
        r_left = {r.begin, mid, {}, {}};
        r_right = {mid, r.end, {}, {}};
        bins.side(s.axis, 0, s.bin, r_left.bounds, r_left.centroids);
        bins.side(s.axis, s.bin, kBins, r_right.bounds, r_right.centroids);
        return true;
      }
      // Every centroid in one place: any order will do.
      mid = r.begin + n / 2;
    } else if (mode == TopLevelSplit::kMorton && n > kMortonMeasureSize) {
      mid = depth < kSahDepth ? MortonSplitPoint(prims, r) : r.begin + n / 2;
      r_left =
          mid - r.begin <= kMortonMeasureSize ? MeasureRange(prims, r.begin, mid) : Range{r.begin, mid, {}, {}, false};
      r_right = r.end - mid <= kMortonMeasureSize ? MeasureRange(prims, mid, r.end) : Range{mid, r.end, {}, {}, false};
      return true;
    } else {
      mid = mode == TopLevelSplit::kMorton && depth < kSahDepth ? MortonSplitPoint(prims, r) : r.begin + n / 2;
      if (mode == TopLevelSplit::kBinnedSah) {
        // Middle splits need an order: along the longest axis of the centroids.
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
          if (r.centroids.extent(a) > r.centroids.extent(axis)) axis = a;
        }
        std::nth_element(prims + r.begin, prims + mid, prims + r.end, [axis](const BuildPrim& a, const BuildPrim& b) {
          return a.centroid(axis) < b.centroid(axis);
        });
      }
    }
    r_left = MeasureRange(prims, r.begin, mid);
    r_right = MeasureRange(prims, mid, r.end);
    if (n <= kMaxLeafSize && mode == TopLevelSplit::kMorton) {
      cost = r_left.bounds.halfArea() * float(r_left.count()) + r_right.bounds.halfArea() * float(r_right.count());
      if (!(kTraversalCost * area + kIntersectionCost * cost < kIntersectionCost * float(n) * area)) return false;
    }
    return true;
  }

  // The reference of a subtree over the range, its nodes made here and below.
  // r_bounds receives the box of the subtree.
  uint64_t build(const Range& r, int depth, Aabb& r_bounds) {
    Range halves[2];
    if (!splitRange(r, depth, halves[0], halves[1])) {
      r_bounds = r.measured ? r.bounds : MeasureRange(prims, r.begin, r.end).bounds;
      return LeafRef(r.begin, r.count());
    }
    // Each half splits once more, the two at once when they are large: up to four children.
    Range quarters[2][2];
    bool split[2] = {false, false};
    auto splitHalf = [&](int h) { split[h] = splitRange(halves[h], depth, quarters[h][0], quarters[h][1]); };
    if (r.count() > kParallelSize) {
      tbb::parallel_invoke([&] { splitHalf(0); }, [&] { splitHalf(1); });
    } else {
      splitHalf(0);
      splitHalf(1);
    }
    Range children[4];
    bool leaf[4] = {};
    int count = 0;
    for (int h = 0; h < 2; ++h) {
      if (split[h]) {
        children[count++] = quarters[h][0];
        children[count++] = quarters[h][1];
      } else {
        leaf[count] = true;  // a half that would not split is better as one leaf
        children[count++] = halves[h];
      }
    }
    const size_t index = newNodeIndex();
    if (index >= capacity) return kEmpty;
    TopLevelNode& node = nodes[index];
    uint64_t refs[4] = {kEmpty, kEmpty, kEmpty, kEmpty};
    Aabb bounds[4];
    tbb::task_group group;
    for (int c = 0; c < count; ++c) {
      const Range& child = children[c];
      if (leaf[c] || child.count() == 1) {
        refs[c] = LeafRef(child.begin, child.count());
        bounds[c] = child.measured ? child.bounds : MeasureRange(prims, child.begin, child.end).bounds;
      } else if (child.count() > kParallelSize) {
        group.run([this, &refs, &bounds, &children, c, depth] { refs[c] = build(children[c], depth + 1, bounds[c]); });
      } else {
        refs[c] = build(child, depth + 1, bounds[c]);
      }
    }
    group.wait();
    r_bounds = Aabb();
    for (int c = 0; c < 4; ++c) {
      for (int a = 0; a < 3; ++a) {
        node.bounds[2 * a][c] = bounds[c].lower(a);
        node.bounds[2 * a + 1][c] = bounds[c].upper(a);
      }
      node.child[c] = refs[c];
      r_bounds.grow(bounds[c]);
    }
    return NodeRef(index);
  }
};

// Spreads the ten low bits of v to every third bit.
uint32_t SpreadBits(uint32_t v) {
  v &= 0x3FF;
  v = (v | (v << 16)) & 0x030000FF;
  v = (v | (v << 8)) & 0x0300F00F;
  v = (v | (v << 4)) & 0x030C30C3;
  v = (v | (v << 2)) & 0x09249249;
  return v;
}

void SortByMortonCode(BuildPrim* prims, const Range& root) {
  float base[3], scale[3];
  for (int a = 0; a < 3; ++a) {
    const float extent = root.centroids.extent(a);
    base[a] = root.centroids.lower(a);
    scale[a] = extent > 0.f && std::isfinite(extent) ? 1023.99f / extent : 0.f;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(root.begin, root.end, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      uint32_t code = 0;
      for (int a = 0; a < 3; ++a) {
        const float t = (prims[i].centroid(a) - base[a]) * scale[a];
        code |= SpreadBits(static_cast<uint32_t>(std::clamp(t, 0.f, 1023.f))) << a;
      }
      prims[i].code = code;
    }
  });
  tbb::parallel_sort(prims + root.begin, prims + root.end, [](const BuildPrim& a, const BuildPrim& b) {
    return a.code != b.code ? a.code < b.code : a.index < b.index;
  });
}

}  // namespace

TopLevelBuildResult BuildTopLevel(const PrimitiveArray& primitives, TopLevelSplit split) {
  TopLevelBuildResult result;
  const size_t total = std::min<size_t>(primitives.size(), 0xFFFFFFFFu);
  if (total == 0) return result;
  // The builder's input lives in its own mapping, so that giving it back at the end
  // really returns the memory.
  MappedArray<BuildPrim> prims(total);
  if (!prims.ok()) return result;
  std::atomic<bool> anyEmpty{false};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, total, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const Box b = primitives[i]->getBBox();
      BuildPrim& p = prims[i];
      p = {{b.pmin.x, b.pmin.y, b.pmin.z}, static_cast<uint32_t>(i), {b.pmax.x, b.pmax.y, b.pmax.z}, 0};
      if (b.empty()) {
        p.index = 0xFFFFFFFFu;
        anyEmpty.store(true, std::memory_order_relaxed);
      }
    }
  });
  size_t count = total;
  if (anyEmpty.load()) {
    count = size_t(
        std::remove_if(prims.data(), prims.data() + total, [](const BuildPrim& p) { return p.index == 0xFFFFFFFFu; }) -
        prims.data());
  }
  if (count == 0) return result;
  // A four-wide tree over n leaves has fewer than n inner nodes; the address space
  // is reserved for all of them but only the pages of nodes made become resident.
  result.nodes = MappedArray<TopLevelNode>(count + kNodeSlack, MappedArray<TopLevelNode>::Commit::kReserveOnly);
  if (!result.nodes.ok()) return {};

  Range root = MeasureRange(prims.data(), 0, count);
  // Both splits start from the Morton order: it keeps the primitives of a node near
  // each other in memory, which halves the time of the SAH's passes.
  SortByMortonCode(prims.data(), root);
  if (split == TopLevelSplit::kMorton) root.measured = count <= kMortonMeasureSize;
  Builder builder(prims.data(), result.nodes.data(), result.nodes.capacity(), split);
  Aabb rootBounds;
  const uint64_t rootRef = builder.build(root, 0, rootBounds);
  if (builder.next.load() > result.nodes.capacity()) return {};
  for (const Builder::IndexBlock& block : builder.indexBlocks) result.nodeCount += block.made;
  // The primitives in leaf order take the place of the builder's input, so that the
  // two are never both resident: first each slot's own primitive into its first
  // bytes, on every core, then packed to the front in order, each write landing on
  // slots already read.
  char* bytes = reinterpret_cast<char*>(prims.data());
  using Leaf = const StaticPrimitive*;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const Leaf leaf = primitives[prims[i].index];
      std::memcpy(bytes + i * sizeof(BuildPrim), &leaf, sizeof(Leaf));
    }
  });
  for (size_t i = 1; i < count; ++i)
    std::memmove(bytes + i * sizeof(Leaf), bytes + i * sizeof(BuildPrim), sizeof(Leaf));
  result.leafPrimitives = std::move(prims).recast<Leaf>(count);
  if (!result.leafPrimitives.ok()) return {};
  result.root = rootRef;
  return result;
}

}  // namespace VUtils
