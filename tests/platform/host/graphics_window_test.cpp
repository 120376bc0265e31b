// The headless viewport's edge cases: lines behind or through the camera, points
// that are not numbers, regions that cannot be hit, and the nearest logged hit.
#include <gtest/gtest.h>

#include <limits>

#include "host/graphics_window.h"
#include "host/mesh.h"

namespace {

constexpr int kSize = 64;

// Looks from (0, -10, 0) at the origin: world x runs right, z up, 90 degrees wide.
GraphicsWindow FrontWindow() {
  GraphicsWindow gw(kSize, kSize);
  gw.setCamera(Point3(0.f, -10.f, 0.f), Point3(0.f, 0.f, 0.f), Point3(0.f, 0.f, 1.f), 90.f);
  gw.setColor(LINE_COLOR, 1.f, 0.f, 0.f);
  return gw;
}

int LitPixels(const GraphicsWindow& gw) {
  int n = 0;
  for (const Color& c : gw.pixels()) n += c == Color(1.f, 0.f, 0.f);
  return n;
}

TEST(GraphicsWindow, LinesAreCutAtTheCameraAndNonNumbersAreIgnored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Point3 a, b;
    bool drawn;
  };
  const Case kCases[] = {
      {"in front", Point3(-1.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), true},
      {"behind", Point3(-1.f, -20.f, 0.f), Point3(1.f, -20.f, 0.f), false},
      {"through the camera plane", Point3(0.f, -20.f, 1.f), Point3(0.f, 0.f, 1.f), true},
      {"not a number", Point3(nan, 0.f, 0.f), Point3(1.f, 0.f, 0.f), false},
      {"infinite", Point3(-inf, 0.f, 0.f), Point3(1.f, 0.f, 0.f), false},
      {"outside the image", Point3(100.f, 0.f, 0.f), Point3(100.f, 0.f, 5.f), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphicsWindow gw = FrontWindow();
    gw.segment(c.a, c.b);
    EXPECT_EQ(LitPixels(gw) > 0, c.drawn);

    // In picking mode nothing is painted, and a click on the middle of the image
    // hits only a line that passes near it.
    GraphicsWindow pick = FrontWindow();
    HitRegion region;
    IPoint2 centre(kSize / 2, kSize / 2);
    MakeHitRegion(region, HITTYPE_POINT, FALSE, 2, &centre);
    pick.setHitRegion(&region);
    pick.setRndLimits(GW_PICK);
    pick.segment(c.a, c.b);
    EXPECT_EQ(LitPixels(pick), 0);
    EXPECT_EQ(pick.checkHitCode() != FALSE, c.name == std::string("in front"));
  }
}

TEST(GraphicsWindow, OnlyAPointRegionCanBeHit) {
  GraphicsWindow gw = FrontWindow();
  HitRegion region;
  IPoint2 centre(kSize / 2, kSize / 2);
  MakeHitRegion(region, HITTYPE_POINT + 1, FALSE, 4, &centre);
  gw.setHitRegion(&region);
  EXPECT_FALSE(gw.hitSegment(Point3(-1.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f)));
  MakeHitRegion(region, HITTYPE_POINT, FALSE, 4, nullptr);
  gw.setHitRegion(&region);
  EXPECT_FALSE(gw.hitSegment(Point3(-1.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f)));
}

TEST(GraphicsWindow, MeshSelectTestsVisibleEdgesOnly) {
  // One triangle whose edge through the image's middle is hidden.
  Mesh mesh;
  mesh.setNumVerts(3);
  mesh.setVert(0, -1.f, 0.f, 0.f);
  mesh.setVert(1, 1.f, 0.f, 0.f);
  mesh.setVert(2, 0.f, 0.f, 3.f);
  mesh.setNumFaces(1);
  mesh.faces[0].setVerts(0, 1, 2);
  GraphicsWindow gw = FrontWindow();
  HitRegion region;
  IPoint2 centre(kSize / 2, kSize / 2);
  MakeHitRegion(region, HITTYPE_POINT, FALSE, 2, &centre);
  EXPECT_TRUE(mesh.select(&gw, gw.getMaterial(), &region));
  mesh.faces[0].setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_VIS);
  gw.clearHitCode();
  EXPECT_FALSE(mesh.select(&gw, gw.getMaterial(), &region));
  mesh.render(&gw, gw.getMaterial(), nullptr, COMP_ALL);
  EXPECT_GT(LitPixels(gw), 0);
  EXPECT_NE(gw.pixel(kSize / 2, kSize / 2), Color(1.f, 0.f, 0.f));
}

TEST(ViewExp, ClosestHitIsTheNearest) {
  ViewExp view(8, 8);
  EXPECT_EQ(view.GetClosestHit(), nullptr);
  view.LogHit(nullptr, nullptr, 3, 0);
  view.LogHit(nullptr, nullptr, 1, 0);
  view.LogHit(nullptr, nullptr, 2, 0);
  ASSERT_EQ(view.HitCount(), 3);
  EXPECT_EQ(view.GetClosestHit()->distance, 1u);
  view.ClearHitList();
  EXPECT_EQ(view.HitCount(), 0);
}

}  // namespace
