// The top level's builder on its own, over plain boxes: every primitive with a box is
// in exactly one leaf and none without one, every node's child box is exactly the box
// of what lies below it, and the reached nodes are the ones counted. Cases: none, one,
// all or some boxes empty, every centre the same, boxes on one line, boxes that span
// a whole axis, and enough primitives for the build to run on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "host/rand_generator.h"
#include "renderer/top_level_build.h"
#include "support/box_primitive.h"

using namespace VUtils;
using namespace VUtils::top_level_ref;

namespace {

enum class Shape { kScattered, kOneCentre, kOneCentreManySizes, kOnALine, kSomeUnbounded };

struct Case {
  const char* name;
  int count;
  Shape shape;
  int emptyEvery;  // every n-th primitive has an empty box; 0: none, 1: all
};

Box MakeBox(const Case& c, int i, RandGenerator& rng) {
  if (c.emptyEvery > 0 && i % c.emptyEvery == 0) return Box();
  Vector centre(0.f, 0.f, 0.f);
  float half = 0.5f;
  switch (c.shape) {
    case Shape::kScattered:
      centre = Vector(rng.Rand01() * 100.f, rng.Rand01() * 100.f, rng.Rand01());
      half = 0.1f + rng.Rand01();
      break;
    case Shape::kOneCentre: break;
    case Shape::kOneCentreManySizes: half = 0.1f + rng.Rand01(); break;
    case Shape::kOnALine: centre = Vector(float(i % 97), 0.f, 0.f); break;
    case Shape::kSomeUnbounded:
      centre = Vector(rng.Rand01() * 100.f, rng.Rand01() * 100.f, 0.f);
      // Every fifth box spans the whole x axis: its centre there is no number.
      if (i % 5 == 0) return {Vector(-INFINITY, centre.y - half, -half), Vector(INFINITY, centre.y + half, half)};
      break;
  }
  const Vector h(half, half, half);
  return {centre - h, centre + h};
}

// A case's primitives, each only its box, the boxes drawn in order from a generator
// started at seed.
struct Primitives {
  std::vector<std::unique_ptr<BoxPrimitive>> owned;
  PrimitiveArray array;
  Primitives(const Case& c, int seed) {
    RandGenerator rng(seed);
    for (int i = 0; i < c.count; ++i) {
      owned.push_back(std::make_unique<BoxPrimitive>(MakeBox(c, i, rng)));
      array.push_back(owned.back().get());
    }
  }
};

struct Walk {
  std::map<const StaticPrimitive*, int> seen;  // how often each primitive is in a leaf
  size_t nodes = 0;
  int deepest = 0;
};

// The box of everything below ref, checked against each node's child boxes on the way.
Box WalkTree(const TopLevelBuildResult& tree, uint64_t ref, int depth, Walk& walk) {
  walk.deepest = std::max(walk.deepest, depth);
  Box box;
  if (IsLeaf(ref)) {
    EXPECT_LE(LeafCount(ref), kMaxLeafSize);
    for (size_t i = 0; i < LeafCount(ref); ++i) {
      const StaticPrimitive* p = tree.leafPrimitives[LeafFirst(ref) + i];
      ++walk.seen[p];
      box += p->getBBox();
    }
    return box;
  }
  ++walk.nodes;
  const TopLevelNode& node = tree.nodes[NodeIndex(ref)];
  for (int c = 0; c < 4; ++c) {
    if (node.ref(c) == kEmpty) continue;
    const Box below = WalkTree(tree, node.ref(c), depth + 1, walk);
    EXPECT_EQ(node.bounds[0][c], below.pmin.x);
    EXPECT_EQ(node.bounds[1][c], below.pmax.x);
    EXPECT_EQ(node.bounds[2][c], below.pmin.y);
    EXPECT_EQ(node.bounds[3][c], below.pmax.y);
    EXPECT_EQ(node.bounds[4][c], below.pmin.z);
    EXPECT_EQ(node.bounds[5][c], below.pmax.z);
    box += below;
  }
  return box;
}

TEST(TopLevelBuild, EveryBoxedPrimitiveInOneLeafUnderExactBoxes) {
  const Case kCases[] = {
      {"none", 0, Shape::kScattered, 0},
      {"one", 1, Shape::kScattered, 0},
      {"two", 2, Shape::kScattered, 0},
      {"every box empty", 50, Shape::kScattered, 1},
      {"one box among empty ones", 2, Shape::kScattered, 2},
      {"a few", 40, Shape::kScattered, 0},
      {"just more than a small range", 65, Shape::kScattered, 0},
      {"one centre", 300, Shape::kOneCentre, 0},
      {"one centre, many sizes", 300, Shape::kOneCentreManySizes, 0},
      {"one centre, beyond the depth of the SAH", 100000, Shape::kOneCentre, 0},
      {"on a line", 5000, Shape::kOnALine, 0},
      {"some unbounded", 3000, Shape::kSomeUnbounded, 0},
      {"many, some empty, built on several threads", 200000, Shape::kScattered, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Primitives primitives(c, 3);
    const size_t boxed = std::count_if(primitives.owned.begin(), primitives.owned.end(),
                                       [](const auto& p) { return !p->getBBox().empty(); });
    const TopLevelBuildResult tree = BuildTopLevel(primitives.array);
    if (boxed == 0) {
      EXPECT_EQ(tree.root, kEmpty);
      continue;
    }
    ASSERT_NE(tree.root, kEmpty);
    EXPECT_EQ(tree.leftOut, 0u);
    Walk walk;
    WalkTree(tree, tree.root, 0, walk);
    EXPECT_EQ(walk.nodes, tree.nodeCount);
    EXPECT_LT(walk.deepest, 60);  // within the traversal's stack
    EXPECT_EQ(walk.seen.size(), boxed);
    for (const auto& [p, times] : walk.seen) {
      EXPECT_EQ(times, 1);
      EXPECT_FALSE(p->getBBox().empty());
    }
  }
}

// Two trees alike from their roots: the same boxes, children and leaves in the same
// order, whatever indices their nodes took.
void ExpectSameTree(const TopLevelBuildResult& a, uint64_t refA, const TopLevelBuildResult& b, uint64_t refB) {
  ASSERT_EQ(IsLeaf(refA), IsLeaf(refB));
  if (IsLeaf(refA)) {
    ASSERT_EQ(refA, refB);
    for (size_t i = 0; i < LeafCount(refA); ++i) {
      EXPECT_EQ(a.leafPrimitives[LeafFirst(refA) + i], b.leafPrimitives[LeafFirst(refB) + i]);
    }
    return;
  }
  const TopLevelNode& na = a.nodes[NodeIndex(refA)];
  const TopLevelNode& nb = b.nodes[NodeIndex(refB)];
  for (int c = 0; c < 4; ++c) {
    ASSERT_EQ(na.ref(c) == kEmpty, nb.ref(c) == kEmpty);
    if (na.ref(c) == kEmpty) continue;
    for (int row = 0; row < 6; ++row) EXPECT_EQ(std::memcmp(&na.bounds[row][c], &nb.bounds[row][c], sizeof(float)), 0);
    ExpectSameTree(a, na.ref(c), b, nb.ref(c));
  }
}

// The tree does not depend on how many threads build it: the parts that the threads
// share out (the census, the keys, their sort, the subtrees) come together the same.
TEST(TopLevelBuild, OneThreadBuildsTheTreeThatManyBuild) {
  const Case kCases[] = {
      {"scattered, some empty", 200000, Shape::kScattered, 7},
      {"on a line", 50000, Shape::kOnALine, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Primitives primitives(c, 9);
    TopLevelBuildResult alone;
    tbb::task_arena(1).execute([&] { alone = BuildTopLevel(primitives.array); });
    const TopLevelBuildResult many = BuildTopLevel(primitives.array);
    ASSERT_NE(alone.root, kEmpty);
    EXPECT_EQ(alone.nodeCount, many.nodeCount);
    ExpectSameTree(alone, alone.root, many, many.root);
  }
}

// A tree holds at most its limit of primitives: the first ones, each once, and says
// how many it left out.
TEST(TopLevelBuild, PrimitivesPastTheLimitAreLeftOutAndCounted) {
  const Primitives primitives({"scattered", 1000, Shape::kScattered, 0}, 5);
  for (size_t limit : {size_t(1), size_t(700), size_t(1000), size_t(5000)}) {
    SCOPED_TRACE(limit);
    const TopLevelBuildResult tree = BuildTopLevel(primitives.array, limit);
    const size_t held = std::min<size_t>(limit, 1000);
    EXPECT_EQ(tree.leftOut, 1000 - held);
    ASSERT_NE(tree.root, kEmpty);
    Walk walk;
    WalkTree(tree, tree.root, 0, walk);
    EXPECT_EQ(walk.seen.size(), held);
    for (size_t i = 0; i < held; ++i) EXPECT_EQ(walk.seen.count(primitives.owned[i].get()), 1u) << i;
  }
}

}  // namespace
