// The parallel placement against the sequential loop it must equal bit for bit:
// transforms, positions, the caller's draws and the dropped candidates, for a table
// of settings.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "scatter/placement_parallel.h"

namespace {

// A mask whose mono value is a function of the shading point.
class PointMap : public Texmap {
 public:
  // The placement reads masks through EvalMono, so EvalColor returns a default colour.
  explicit PointMap(std::function<float(const Point3&)> value) : value_(std::move(value)) {}
  AColor EvalColor(ShadeContext& /*sc*/) override { return AColor(); }
  float EvalMono(ShadeContext& sc) override { return value_(sc.P()); }

 private:
  std::function<float(const Point3&)> value_;
};

// What a caller sees of one accepted candidate: its transform and position, or that it
// was dropped, and the values of its own draws.
struct Seen {
  bool dropped = false;
  Matrix3 tm;
  Point3 pos;
  std::array<float, 3> draws{};
};

// Transforms and positions are compared as bytes, which tells 0 from -0 and lets equal NaN bits
// match. The memcmp takes in the whole Matrix3, its flags too.
bool SameBits(const Seen& a, const Seen& b) {
  return a.dropped == b.dropped && std::memcmp(&a.tm, &b.tm, sizeof(Matrix3)) == 0 &&
         std::memcmp(&a.pos, &b.pos, sizeof(Point3)) == 0 && a.draws == b.draws;
}

// Records the candidates in the order the loop meets them. The caller draws for dropped candidates
// as well as accepted ones, so a wrong generator position shows up in either kind. At most 3 draws
// fit the array in Seen.
std::vector<Seen> Sequential(const PlacementSurface& surface, const PlacementSettings& s, int budget, int draws) {
  std::vector<Seen> seen;
  auto drawInto = [draws](Seen& r, RandGenerator& rng) {
    for (int d = 0; d < draws; ++d) r.draws[d] = rng.Rand01();
  };
  RunPlacement(
      surface, s, Box3(Point3(-1, -1, 0), Point3(1, 1, 3)), budget,
      [&](const Matrix3& tm, const Point3& pos, RandGenerator& rng) {
        seen.push_back({false, tm, pos, {}});
        drawInto(seen.back(), rng);
      },
      [&](RandGenerator& rng) {
        seen.push_back({true, Matrix3(), Point3(), {}});
        drawInto(seen.back(), rng);
      });
  return seen;
}

// The number of caller draws goes into the plan beforehand, so it must equal what the callbacks
// take from the generator; otherwise later candidates would start at the wrong place in the random
// sequence.
std::vector<Seen> Parallel(const PlacementSurface& surface, const PlacementSettings& s, int budget, int draws) {
  PlacementPlan plan;
  PlanPlacement(surface, s, budget, draws, plan);
  // Sized up front: k numbers the candidates, dropped ones included, and each callback writes only
  // its own element. A push_back here would depend on the order of the calls and would not stand
  // up to several threads.
  std::vector<Seen> seen(plan.size());
  auto drawInto = [draws](Seen& r, RandGenerator& rng) {
    for (int d = 0; d < draws; ++d) r.draws[d] = rng.Rand01();
  };
  RunPlannedPlacement(
      plan, surface, s, Box3(Point3(-1, -1, 0), Point3(1, 1, 3)),
      [&](size_t k, const Matrix3& tm, const Point3& pos, RandGenerator& rng) {
        seen[k] = {false, tm, pos, {}};
        drawInto(seen[k], rng);
      },
      [&](size_t k, RandGenerator& rng) {
        seen[k] = {true, Matrix3(), Point3(), {}};
        drawInto(seen[k], rng);
      });
  return seen;
}

// Faces of every weight over a bumpy patch: a row of slanted faces, one of no area,
// one turned over (as a mirrored node's faces are), one pointing straight down.
Mesh Patch() {
  Mesh m;
  constexpr int kSide = 9;
  // A 9 by 9 grid, where vertex (x, y) has index y * 9 + x, and three further vertices for the
  // face without area.
  m.setNumVerts(kSide * kSide + 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      m.setVert(y * kSide + x, Point3(float(x) * (1.f + 0.1f * y), float(y), 0.3f * std::sin(float(x * y))));
    }
  }
  const int extra = kSide * kSide;
  // The first two extra vertices coincide, which is what takes the area from their face.
  m.setVert(extra, Point3(20, 0, 0));
  m.setVert(extra + 1, Point3(20, 0, 0));
  m.setVert(extra + 2, Point3(21, 1, 0));
  std::vector<std::array<DWORD, 3>> faces;
  for (int y = 0; y + 1 < kSide; ++y) {
    for (int x = 0; x + 1 < kSide; ++x) {
      // The corners of one grid cell: for x = 2, y = 1 they are a = 11, b = 12, c = 20 and d = 21.
      // Each cell gives two triangles sharing the diagonal a-d.
      const DWORD a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
      faces.push_back({a, b, d});
      // Swapping the last two corners reverses the winding and so the normal; this happens where x
      // + y is a multiple of 5.
      faces.push_back((x + y) % 5 == 0 ? std::array<DWORD, 3>{a, c, d} : std::array<DWORD, 3>{a, d, c});
    }
  }
  faces.push_back({DWORD(extra), DWORD(extra + 1), DWORD(extra + 2)});  // no area
  // The corners (0, 0), (0, 1) and (1, 0) run clockwise seen from above and all have height 0, so
  // the normal is exactly -Z, the half-turn case of the alignment.
  faces.push_back({0, DWORD(kSide), 1});                                // straight down
  m.setNumFaces(static_cast<int>(faces.size()));
  for (size_t i = 0; i < faces.size(); ++i) m.faces[i].setVerts(faces[i][0], faces[i][1], faces[i][2]);
  return m;
}

TEST(ParallelPlacement, EqualsTheSequentialLoopBitForBit) {
  // Ranges from 0 to 1, so as a count mask it thins the candidates unevenly over the patch.
  PointMap noise([](const Point3& p) { return 0.5f + 0.5f * std::sin(p.x * 3.1f + p.y * 1.7f); });
  PointMap step([](const Point3& p) { return p.x < 1.f ? 0.f : 1.f; });  // a 0 scale on the left
  PointMap nan([](const Point3& p) { return p.y > 4.f ? std::nanf("") : 1.f; });
  struct Case {
    const char* name;
    std::function<void(PlacementSettings&)> set;
    int budget;
    int callerDraws;
  };
  const Case kCases[] = {
      {"plain, the viewport's", [](PlacementSettings&) {}, 5000, 0},
      {"the render side's sample draw", [](PlacementSettings& s) { s.seed = 77; }, 5000, 1},
      {"rotations, tilt, offsets, pivot and a start orientation",
       [](PlacementSettings& s) {
         s.rotateDeg[0] = 20;
         s.rotateDeg[1] = 35;
         s.rotateDeg[2] = 180;
         s.useNormal = 0.7f;
         s.moveFrom[0] = -1;
         s.moveTo[2] = 2;
         s.movePivotToCenter = true;
         s.startOrientation = 1;
         s.scaleFromPercent = 50;
         s.scaleToPercent = 150;
       },
       4000, 1},
      {"a minimum scale drops candidates",
       [](PlacementSettings& s) {
         s.scaleFromPercent = 20;
         s.minScalePercent = 60;
       },
       4000, 1},
      {"a noise count mask", [&](PlacementSettings& s) { s.countMask = &noise; }, 6000, 1},
      {"a scale mask reaching 0 drops candidates for their transform",
       [&](PlacementSettings& s) {
         s.scaleMask = &step;
         s.moveTo[0] = 1;
       },
       3000, 1},
      {"both masks, one giving NaN",
       [&](PlacementSettings& s) {
         s.countMask = &noise;
         s.scaleMask = &nan;
         s.useNormal = 1;
       },
       3000, 3},
      {"many candidates, made on several threads", [](PlacementSettings& s) { s.rotateDeg[2] = 90; }, 200000, 1},
      {"no budget", [](PlacementSettings&) {}, 0, 1},
  };
  // One prepared surface serves each case and both ways of placing, so a difference can come only
  // from the placement itself.
  const Mesh patch = Patch();
  const PlacementSurface surface = PrepareSurface(patch);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PlacementSettings s;
    c.set(s);
    const std::vector<Seen> expected = Sequential(surface, s, c.budget, c.callerDraws);
    const std::vector<Seen> got = Parallel(surface, s, c.budget, c.callerDraws);
    // Both lists hold the dropped candidates too, so the sizes must agree before they are compared
    // index by index.
    ASSERT_EQ(got.size(), expected.size());
    // Differences are counted and checked once per case, which keeps a mismatch from printing a
    // message for each of up to 200000 candidates.
    size_t differing = 0, dropped = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      differing += !SameBits(got[k], expected[k]);
      dropped += expected[k].dropped;
    }
    EXPECT_EQ(differing, 0u);
    if (c.budget > 0) {
      // Makes sure the comparison had real transforms to look at; two runs that dropped nearly
      // everything would agree trivially.
      EXPECT_GT(expected.size() - dropped, 100u);
    }
    // Tied to the wording of the case's name: if that text changes, this check silently stops
    // running.
    if (std::strstr(c.name, "for their transform")) {
      EXPECT_GT(dropped, 0u);
    }
  }
}

// Four rotation vectors at a time, each lane's alignment against the host operations':
// on the axis and so near it that the side vector has no length, zeros of either
// sign, lying flat, huge and tiny, in every mix of lanes.
TEST(ParallelPlacement, AlignmentsInLanesEqualTheHostOperationsBitForBit) {
  const Point3 kVectors[] = {{0.f, 0.f, 1.f},      {0.f, 0.f, -2.f},      {-0.f, 0.f, 3.f},       {0.f, -0.f, -0.f},
                             {1e-30f, 0.f, 1.f},   {0.f, -1e-30f, -2.f},  {0.3f, -0.2f, 0.9f},    {-0.5f, 0.1f, -0.4f},
                             {1.f, 0.f, 0.f},      {0.f, -1.f, 0.f},      {-1.f, -1.f, 0.f},      {1e-10f, 2e-10f, 1.f},
                             {1e30f, -1e30f, 1.f}, {0.02f, 0.03f, 3.1f},  {-2.5f, 1.5f, 0.001f},  {0.f, 1e-20f, 0.f}};
  constexpr size_t kCount = sizeof(kVectors) / sizeof(kVectors[0]);
  size_t differing = 0, lanes = 0;
  for (size_t first = 0; first < kCount; ++first) {
    // Odd steps share no factor with the 16 vectors, so the four lanes get four different ones.
    // Starting at 14 with step 5 gives indices 14, 3, 8 and 13.
    for (size_t step : {1, 3, 5}) {
      Point3 v[4];
      // _mm_load_ps needs addresses that are multiples of 16.
      alignas(16) float x[4], y[4], z[4];
      for (int l = 0; l < 4; ++l) {
        v[l] = kVectors[(first + step * l) % kCount];
        x[l] = v[l].x, y[l] = v[l].y, z[l] = v[l].z;
      }
      const placement_detail::AlignmentLanes got =
          placement_detail::AlignLanes({_mm_load_ps(x), _mm_load_ps(y), _mm_load_ps(z)});
      Matrix3 align[4], inverse[4];
      // One set of flags serves both the alignment and its inverse. They are unpacked into full
      // matrices because the memcmp below covers the flags as well.
      placement_detail::Unpack(got.align, got.flags, 4, align);
      placement_detail::Unpack(got.inverse, got.flags, 4, inverse);
      for (int l = 0; l < 4; ++l) {
        const Alignment expected = AlignmentOf(v[l]);
        differing += std::memcmp(&align[l], &expected.align, sizeof(Matrix3)) != 0;
        differing += std::memcmp(&inverse[l], &expected.inverse, sizeof(Matrix3)) != 0;
        ++lanes;
      }
    }
  }
  // 16 starts, 3 steps and 4 lanes make 192 comparisons.
  EXPECT_EQ(lanes, kCount * 3 * 4);
  EXPECT_EQ(differing, 0u);
}

TEST(ParallelPlacement, AnEmptySurfacePlansNothing) {
  const Mesh empty;
  const PlacementSurface surface = PrepareSurface(empty);
  PlacementPlan plan;
  // The budget of 100 is not zero, so the plan is empty because of the surface alone.
  PlanPlacement(surface, {}, 100, 1, plan);
  EXPECT_EQ(plan.size(), 0u);
}

}  // namespace
