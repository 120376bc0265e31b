#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "scatter/placement_loop.h"

namespace {

// A mask whose mono value comes from a function of the context; it records what it saw.
class ProbeMap : public Texmap {
 public:
  explicit ProbeMap(std::function<float(ShadeContext&)> value) : value_(std::move(value)) {}
  AColor EvalColor(ShadeContext& /*sc*/) override { return AColor(); }
  float EvalMono(ShadeContext& sc) override {
    points.push_back(sc.P());
    uvws.push_back(sc.UVW(1));
    return value_(sc);
  }
  int LoadMapFiles(TimeValue t) override {
    calls.push_back(t == 0 ? "load 0" : "load");
    return 1;
  }
  void Update(TimeValue t, Interval& valid) override {
    calls.push_back(valid.Empty() && t == 0 ? "update 0" : "update");
  }
  std::vector<Point3> points, uvws;
  std::vector<const char*> calls;

 private:
  std::function<float(ShadeContext&)> value_;
};

struct Placed {
  Matrix3 tm;
  Point3 pos;
};

Mesh Triangles(const std::vector<Point3>& verts, const std::vector<std::array<DWORD, 3>>& faces) {
  Mesh m;
  m.setNumVerts(static_cast<int>(verts.size()));
  for (size_t i = 0; i < verts.size(); ++i) m.setVert(static_cast<int>(i), verts[i]);
  m.setNumFaces(static_cast<int>(faces.size()));
  for (size_t i = 0; i < faces.size(); ++i) m.faces[i].setVerts(faces[i][0], faces[i][1], faces[i][2]);
  return m;
}

// One triangle of area 2 in the XY plane facing +Z.
Mesh FlatTriangle() { return Triangles({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}); }

const Box3 kUnitBox(Point3(-0.5f, -0.5f, 0.f), Point3(0.5f, 0.5f, 1.f));

std::vector<Placed> Place(const Mesh& mesh, const PlacementSettings& settings, int budget, const Box3& box = kUnitBox) {
  const PlacementSurface surface = PrepareSurface(mesh);
  std::vector<Placed> out;
  RunPlacement(surface, settings, box, budget, [&out](const Matrix3& tm, const Point3& pos, RandGenerator&) {
    out.push_back({tm, pos});
  });
  return out;
}

// The points that the documented draw order gives on one triangle with the Z start
// orientation: 2 position draws, 1 count-mask draw when present, 1 scale, 3 rotation,
// 3 offset draws per candidate; one fractional draw per face after its candidates.
std::vector<Point3> ExpectedPoints(const Mesh& mesh, int seed, int budget, bool countMaskDraw, int drawsBefore = 0) {
  RandGenerator rng(seed);
  rng.Rand01();
  for (int i = 0; i < drawsBefore; ++i) rng.Rand01();
  const Point3 v0 = mesh.verts[0], v1 = mesh.verts[1], v2 = mesh.verts[2];
  std::vector<Point3> points;
  for (int n = 0; n < budget; ++n) {
    float a = rng.Rand01(), b = rng.Rand01();
    if (a + b > 1.f) {
      a = 1.f - a;
      b = 1.f - b;
    }
    const float c = 1.f - a - b;
    points.push_back(v0 * c + v1 * a + v2 * b);
    for (int d = 0; d < (countMaskDraw ? 8 : 7); ++d) rng.Rand01();
  }
  return points;
}

TEST(RunPlacement, OneTriangleGetsExactlyTheBudgetInTheDrawOrder) {
  const Mesh mesh = FlatTriangle();
  for (int budget : {0, 1, 7, 250}) {
    SCOPED_TRACE(budget);
    const std::vector<Placed> placed = Place(mesh, {}, budget);
    ASSERT_EQ(placed.size(), static_cast<size_t>(budget));
    const std::vector<Point3> expected = ExpectedPoints(mesh, 0, budget, false);
    for (int i = 0; i < budget; ++i) EXPECT_EQ(placed[i].pos, expected[i]) << i;
  }
}

TEST(RunPlacement, ZeroAreaFacesGetNothingButSpendTheirFractionalDraw) {
  // Face 0 is degenerate (its normal would be NaN), face 1 is the real triangle.
  const Mesh mesh = Triangles({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {5, 5, 5}}, {{3, 3, 3}, {0, 1, 2}});
  const std::vector<Placed> placed = Place(mesh, {}, 20);
  ASSERT_EQ(placed.size(), 20u);
  const std::vector<Point3> expected = ExpectedPoints(FlatTriangle(), 0, 20, false, 1);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(placed[i].pos, expected[i]) << i;
    EXPECT_EQ(placed[i].tm.GetRow(2), Point3(0, 0, 1));  // face 1's normal, never NaN
  }
}

TEST(RunPlacement, EmptyAndWeightlessSurfacesPlaceNothing) {
  EXPECT_TRUE(Place(Mesh(), {}, 100).empty());
  EXPECT_TRUE(Place(Triangles({{0, 0, 0}, {1, 1, 1}}, {{0, 1, 1}, {1, 0, 0}}), {}, 100).empty());
  // Corners outside the vertices weigh nothing instead of being read.
  EXPECT_TRUE(Place(Triangles({{0, 0, 0}}, {{0, 7, 9}}), {}, 100).empty());
}

TEST(RunPlacement, TwoEqualFacesShareThreeAsOneEachAndAFairCoin) {
  // Two triangles of equal area: 1.5 each, so 1 certain and 1 with probability 0.5.
  const Mesh mesh = Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
  int fours = 0;
  const int seeds = 400;
  for (int seed = 0; seed < seeds; ++seed) {
    PlacementSettings s;
    s.seed = seed;
    const std::vector<Placed> placed = Place(mesh, s, 3);
    ASSERT_GE(placed.size(), 2u);
    ASSERT_LE(placed.size(), 4u);
    // The first candidate is always on face 0 (x + y <= 1).
    EXPECT_LE(placed[0].pos.x + placed[0].pos.y, 1.f + 1e-6f);
    fours += placed.size() == 4;
  }
  // Both faces get the extra one with probability 1/4 each time.
  EXPECT_GT(fours, seeds / 4 - 40);
  EXPECT_LT(fours, seeds / 4 + 40);
}

TEST(RunPlacement, SameSeedSamePlacementOtherSeedOther) {
  const Mesh mesh = Triangles({{0, 0, 0}, {3, 0, 0}, {0, 2, 1}, {4, 4, 0}}, {{0, 1, 2}, {1, 3, 2}});
  PlacementSettings s;
  s.seed = 17;
  s.rotateDeg[0] = 30;
  s.rotateDeg[2] = 180;
  s.scaleFromPercent = 50;
  s.moveTo[2] = 2;
  s.useNormal = 0.5f;
  const std::vector<Placed> a = Place(mesh, s, 300), b = Place(mesh, s, 300);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].tm == b[i].tm) << i;
  s.seed = 18;
  const std::vector<Placed> c = Place(mesh, s, 300);
  EXPECT_FALSE(c.size() == a.size() && c[0].tm == a[0].tm);
}

TEST(RunPlacement, UprightWithoutRotationAndTiltedByTheNormal) {
  // A face tilted about X: its normal is (0, -sin 30, cos 30).
  const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
  const Mesh tilted = Triangles({{0.f, 0.f, 0.f}, {2.f, 0.f, 0.f}, {0.f, 2 * c30, 2 * s30}}, {{0, 1, 2}});
  const Point3 normal(0.f, -s30, c30);
  struct Case {
    const char* name;
    float useNormal;
    Point3 zAxis;
  };
  const Case kCases[] = {{"world up", 0.f, {0, 0, 1}}, {"face normal", 1.f, normal}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PlacementSettings s;
    s.useNormal = c.useNormal;
    s.scaleFromPercent = s.scaleToPercent = 200.f;
    for (const Placed& p : Place(tilted, s, 10)) {
      const Point3 z = p.tm.GetRow(2);
      EXPECT_NEAR(z.x, c.zAxis.x * 2, 1e-5f);
      EXPECT_NEAR(z.y, c.zAxis.y * 2, 1e-5f);
      EXPECT_NEAR(z.z, c.zAxis.z * 2, 1e-5f);
      EXPECT_NEAR(p.tm.GetRow(0).x, 2.f, 1e-5f);  // no turn about the up axis
    }
  }
}

TEST(RunPlacement, AFaceStraightDownIsTheHalfTurnAboutY) {
  const Mesh down = Triangles({{0, 0, 0}, {0, 2, 0}, {2, 0, 0}}, {{0, 1, 2}});
  PlacementSettings s;
  s.useNormal = 1.f;
  const std::vector<Placed> placed = Place(down, s, 5);
  ASSERT_EQ(placed.size(), 5u);
  for (const Placed& p : placed) {
    EXPECT_EQ(p.tm.GetRow(0), Point3(-1, 0, 0));
    EXPECT_EQ(p.tm.GetRow(1), Point3(0, 1, 0));
    EXPECT_EQ(p.tm.GetRow(2), Point3(0, 0, -1));
  }
}

TEST(RunPlacement, PivotToCenterPutsTheLowestPointOnTheSurface) {
  const Box3 proxy(Point3(2, 3, -1), Point3(4, 7, 5));
  PlacementSettings s;
  s.movePivotToCenter = true;
  for (const Placed& p : Place(FlatTriangle(), s, 20, proxy)) {
    Box3 world;
    for (int corner = 0; corner < 8; ++corner) world += proxy[corner] * p.tm;
    EXPECT_NEAR(world.Center().x, p.pos.x, 1e-5f);
    EXPECT_NEAR(world.Center().y, p.pos.y, 1e-5f);
    EXPECT_NEAR(world.pmin.z, p.pos.z, 1e-5f);
  }
}

TEST(RunPlacement, OffsetAlongTheInstanceAxesInSceneUnits) {
  PlacementSettings s;
  s.scaleFromPercent = s.scaleToPercent = 400.f;  // the offset does not grow with the scale
  s.moveFrom[2] = s.moveTo[2] = 1.5f;
  s.moveFrom[0] = s.moveTo[0] = -0.5f;
  const Mesh down = Triangles({{0, 0, 0}, {0, 2, 0}, {2, 0, 0}}, {{0, 1, 2}});
  s.useNormal = 1.f;
  for (const Placed& p : Place(down, s, 10)) {
    // The instance's Z is world -Z and its X world -X (the half-turn about Y).
    const Point3 surfacePoint = p.pos - Point3(0.5f, 0.f, -1.5f);
    EXPECT_NEAR(surfacePoint.z, 0.f, 1e-5f);
    EXPECT_GE(surfacePoint.x, -1e-5f);
    EXPECT_GE(surfacePoint.y, -1e-5f);
  }
}

TEST(RunPlacement, CountMaskKeepsOnOneDropsOnZeroAndSpendsADraw) {
  const Mesh mesh = FlatTriangle();
  ProbeMap white([](ShadeContext&) { return 1.f; });
  ProbeMap black([](ShadeContext&) { return 0.f; });
  ProbeMap negative([](ShadeContext&) { return -0.5f; });
  PlacementSettings s;
  s.countMask = &white;
  const std::vector<Placed> kept = Place(mesh, s, 200);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(white.calls, (std::vector<const char*>{"load 0", "update 0"}));
  // The mask's draw shifts every later candidate.
  const std::vector<Point3> expected = ExpectedPoints(mesh, 0, 200, true);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(kept[i].pos, expected[i]) << i;
  EXPECT_NE(Place(mesh, {}, 200)[1].pos, kept[1].pos);

  s.countMask = &black;
  EXPECT_TRUE(Place(mesh, s, 200).empty());  // kept only when the draw is exactly 0
  EXPECT_EQ(black.points.size(), 200u);
  s.countMask = &negative;
  EXPECT_TRUE(Place(mesh, s, 200).empty());
}

TEST(RunPlacement, MasksSeeTheSurfacePointBeforeTheOffset) {
  ProbeMap probe([](ShadeContext& /*sc*/) { return 1.f; });
  PlacementSettings s;
  s.scaleMask = &probe;
  s.moveFrom[2] = s.moveTo[2] = 5.f;
  const std::vector<Placed> placed = Place(FlatTriangle(), s, 30);
  ASSERT_EQ(placed.size(), 30u);
  ASSERT_EQ(probe.points.size(), 30u);
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(probe.points[i].z, 0.f);
    EXPECT_EQ(probe.points[i] + Point3(0, 0, 5), placed[i].pos);
  }
}

TEST(RunPlacement, MaskOnAMissingChannelSeesZeroAndAPresentChannelInterpolates) {
  Mesh mesh = FlatTriangle();
  ProbeMap probe([](ShadeContext& /*sc*/) { return 1.f; });
  PlacementSettings s;
  s.countMask = &probe;
  Place(mesh, s, 20);
  ASSERT_EQ(probe.uvws.size(), 20u);
  for (const Point3& uvw : probe.uvws) EXPECT_EQ(uvw, Point3());

  // Channel 1 as the XY position halved: the mask sees the point's own coordinates.
  mesh.setMapSupport(1);
  mesh.setNumMapVerts(1, 3);
  mesh.mapVerts(1)[0] = {0, 0, 0};
  mesh.mapVerts(1)[1] = {1, 0, 0};
  mesh.mapVerts(1)[2] = {0, 1, 0};
  mesh.mapFaces(1)[0].setTVerts(0, 1, 2);
  probe.uvws.clear();
  probe.points.clear();
  Place(mesh, s, 20);
  for (size_t i = 0; i < probe.uvws.size(); ++i) {
    EXPECT_NEAR(probe.uvws[i].x, probe.points[i].x * 0.5f, 1e-6f);
    EXPECT_NEAR(probe.uvws[i].y, probe.points[i].y * 0.5f, 1e-6f);
  }
  // A channel whose faces point past its vertices counts as absent.
  mesh.mapFaces(1)[0].setTVerts(0, 1, 9);
  probe.uvws.clear();
  Place(mesh, s, 5);
  for (const Point3& uvw : probe.uvws) EXPECT_EQ(uvw, Point3());
}

TEST(RunPlacement, ScaleMaskMultipliesAndAZeroScaleIsDroppedWithItsDraws) {
  const Mesh mesh = FlatTriangle();
  ProbeMap half([](ShadeContext&) { return 0.5f; });
  PlacementSettings s;
  s.scaleMask = &half;
  for (const Placed& p : Place(mesh, s, 10)) EXPECT_FLOAT_EQ(p.tm.GetRow(0).x, 0.5f);

  // Zero for the first candidate only: that one is dropped after spending all of
  // its draws, so the others are exactly those of a run that keeps it.
  int calls = 0;
  ProbeMap firstZero([&calls](ShadeContext&) { return calls++ == 0 ? 0.f : 1.f; });
  ProbeMap one([](ShadeContext&) { return 1.f; });
  s.moveTo[0] = 2.f;
  s.scaleMask = &one;
  const std::vector<Placed> all = Place(mesh, s, 10);
  s.scaleMask = &firstZero;
  const std::vector<Placed> rest = Place(mesh, s, 10);
  ASSERT_EQ(rest.size(), 9u);
  for (size_t i = 0; i < rest.size(); ++i) EXPECT_TRUE(rest[i].tm == all[i + 1].tm) << i;

  // A minimum scale drops small candidates; a NaN mask never yields a transform.
  s.scaleMask = &half;
  s.minScalePercent = 60.f;
  EXPECT_TRUE(Place(mesh, s, 10).empty());
  ProbeMap nan([](ShadeContext&) { return std::nanf(""); });
  s.scaleMask = &nan;
  s.minScalePercent = 0.f;
  EXPECT_TRUE(Place(mesh, s, 10).empty());
}

TEST(RunPlacement, RotationsStayWithinTheirRanges) {
  PlacementSettings s;
  s.rotateDeg[2] = 90.f;
  float largest = 0.f;
  for (const Placed& p : Place(FlatTriangle(), s, 200)) {
    const Point3 x = p.tm.GetRow(0);
    EXPECT_NEAR(x.z, 0.f, 1e-6f);  // about Z only
    largest = std::max(largest, std::fabs(std::atan2(x.y, x.x)));
  }
  EXPECT_LE(largest, 1.5707964f);
  EXPECT_GT(largest, 1.3f);
}

}  // namespace
