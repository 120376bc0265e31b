// The scatter object in a headless viewport, on the plug-in's objects made in this
// program: what it draws, what a click hits, and its bounding boxes.
#include <gtest/gtest.h>

#include <cmath>

#include "host/graphics_window.h"
#include "host/inode.h"
#include "host/interface.h"
#include "scatter/pelagon.h"

namespace {

constexpr int kSize = 200;
constexpr float kCameraHeight = 50.f;

// The viewport looks straight down from (0, 0, 50): world x runs right, world y up.
ViewExp TopView() {
  ViewExp view(kSize, kSize);
  view.getGW()->setCamera(Point3(0.f, 0.f, kCameraHeight), Point3(0.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), 45.f);
  return view;
}

// Where a world point lands in TopView, in pixels.
Point2 TopScreen(const Point3& p) {
  const float focal = 0.5f * kSize / std::tan(22.5f * kDegToRad);
  const float depth = kCameraHeight - p.z;
  return {0.5f * kSize + focal * p.x / depth, 0.5f * kSize - focal * p.y / depth};
}

IPoint2 Click(const Point3& p, float dx = 0.f, float dy = 0.f) {
  const Point2 s = TopScreen(p);
  return IPoint2(static_cast<int>(std::floor(s.x + dx)), static_cast<int>(std::floor(s.y + dy)));
}

// True when a pixel within one of the point's pixel has the colour.
bool LitNear(GraphicsWindow* gw, const Point3& p, const Color& c) {
  const IPoint2 at = Click(p);
  for (int y = at.y - 1; y <= at.y + 1; ++y) {
    for (int x = at.x - 1; x <= at.x + 1; ++x) {
      if (x >= 0 && y >= 0 && x < kSize && y < kSize && gw->pixel(x, y) == c) return true;
    }
  }
  return false;
}

int CountPixels(GraphicsWindow* gw, const Color& c) {
  int n = 0;
  for (const Color& p : gw->pixels()) n += p == c;
  return n;
}

const Box3 kProxyBounds(Point3(-1.f, -1.f, 0.f), Point3(1.f, 1.f, 2.f));
const Color kRed(1.f, 0.f, 0.f);
const Color kBlack;

class PelagonDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCOREInterface()->ResetScene();
    object = new Pelagon;
    node = GetCOREInterface()->CreateObjectNode(object);
    node->SetWireColor(0x0000FF);
  }
  void TearDown() override { GetCOREInterface()->ResetScene(); }
  // One instance of the proxy's box moved to `at`, as a viewport placement leaves it.
  void AddInstance(const Point3& at) {
    auto* r = new InstanceRecord;
    r->tm = TransMatrix(at);
    r->bounds = kProxyBounds;
    r->next = object->instanceList;
    object->instanceList = r;
    object->instanceBounds += at;
  }
  int Hit(ViewExp& view, IPoint2 p) { return object->HitTest(0, node, HITTYPE_POINT, FALSE, 0, &p, &view); }
  Pelagon* object = nullptr;
  INode* node = nullptr;
};

TEST_F(PelagonDisplayTest, IconColourIsWhiteWhenSelectedElseTheWireColour) {
  struct Case {
    const char* name;
    bool selected;
    DWORD wire;
    Color expected;
  };
  const Case kCases[] = {
      {"wire 0x0000FF is red", false, 0x0000FF, Color(1.f, 0.f, 0.f)},
      {"wire 0xFF0000 is blue", false, 0xFF0000, Color(0.f, 0.f, 1.f)},
      {"wire 0x336699", false, 0x336699, Color(0x99 / 255.f, 0x66 / 255.f, 0x33 / 255.f)},
      {"selected is white", true, 0x0000FF, Color(1.f, 1.f, 1.f)},
  };
  object->previewMode = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    node->SetSelected(c.selected);
    node->SetWireColor(c.wire);
    ViewExp view = TopView();
    EXPECT_EQ(object->Display(0, node, &view, 0), 0);
    const int lit = CountPixels(view.getGW(), c.expected);
    EXPECT_GT(lit, 10);
    EXPECT_EQ(lit + CountPixels(view.getGW(), kBlack), kSize * kSize);  // nothing in another colour
  }
}

TEST_F(PelagonDisplayTest, IconArrowsReachDummySizeAroundTheNode) {
  // Seen from the front (-y), the xz arrow spans x and z from -dummySize to dummySize.
  object->previewMode = 0;
  object->dummySize = 2.f;
  node->SetNodeTM(0, TransMatrix(Point3(3.f, 0.f, 0.f)));
  ViewExp view(kSize, kSize);
  GraphicsWindow* gw = view.getGW();
  gw->setCamera(Point3(0.f, -50.f, 0.f), Point3(0.f, 0.f, 0.f), Point3(0.f, 0.f, 1.f), 45.f);
  object->Display(0, node, &view, 0);
  int minX = kSize, maxX = -1, minY = kSize, maxY = -1;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (gw->pixel(x, y) == kBlack) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  const float focal = 0.5f * kSize / std::tan(22.5f * kDegToRad);
  const float pixelsPerUnit = focal / 50.f;  // the arrows lie in the plane y = 0
  EXPECT_NEAR(minX, 100 + 1.f * pixelsPerUnit, 1.5);
  EXPECT_NEAR(maxX, 100 + 5.f * pixelsPerUnit, 1.5);
  EXPECT_NEAR(minY, 100 - 2.f * pixelsPerUnit, 1.5);
  EXPECT_NEAR(maxY, 100 + 2.f * pixelsPerUnit, 1.5);
}

TEST_F(PelagonDisplayTest, PreviewModeChoosesTheDummyThatIsDrawnAndHit) {
  // One instance far from the icon; its box is (9, -1, 0) to (11, 1, 2) in world space.
  const Point3 at(10.f, 0.f, 0.f);
  AddInstance(at);
  struct Case {
    const char* name;
    int mode;
    bool boxCorner, topCentre, dummyHit;
  };
  const Case kCases[] = {
      // The box's top diagonals are hidden edges: its centre stays dark.
      {"none", 0, false, false, false},
      {"box", 1, true, false, true},
      {"pyramid", 2, false, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    object->previewMode = c.mode;
    ViewExp view = TopView();
    GraphicsWindow* gw = view.getGW();
    object->Display(0, node, &view, 0);
    EXPECT_EQ(LitNear(gw, at + Point3(1.f, 1.f, 2.f), kRed), c.boxCorner);
    EXPECT_EQ(LitNear(gw, at + Point3(0.f, 0.f, 2.f), kRed), c.topCentre);
    EXPECT_TRUE(LitNear(gw, Point3(0.f, 0.f, 0.f), kRed));  // the icon in every mode

    // Both dummies have an edge along the bottom side's minimum y.
    EXPECT_EQ(Hit(view, Click(at + Point3(0.5f, -1.f, 0.f))), c.dummyHit ? 1 : 0);
    EXPECT_EQ(view.HitCount(), 0);  // a dummy hit only answers
    EXPECT_EQ(Hit(view, Click(Point3(0.f, 0.f, 0.f))), 1);
    ASSERT_EQ(view.HitCount(), 1);
    EXPECT_EQ(view.GetClosestHit()->node, node);
    EXPECT_EQ(Hit(view, Click(Point3(5.f, 5.f, 0.f))), 0);
  }
}

TEST_F(PelagonDisplayTest, PlacedInstancesAreDrawnWhereThePlacementPutThem) {
  for (const Point3& at : {Point3(-8.f, 6.f, 0.f), Point3(7.f, -5.f, 1.f)}) AddInstance(at);
  object->previewMode = 1;
  // The dummy size is the icon's: the dummies stay the proxy's box wherever it is.
  for (float dummySize : {1.f, 4.f}) {
    SCOPED_TRACE(dummySize);
    object->dummySize = dummySize;
    ViewExp view = TopView();
    object->Display(0, node, &view, 0);
    for (const InstanceRecord* r = object->instanceList; r; r = r->next) {
      EXPECT_TRUE(LitNear(view.getGW(), r->tm.GetTrans() + Point3(-1.f, -1.f, 0.f), kRed));
      EXPECT_TRUE(LitNear(view.getGW(), r->tm.GetTrans() + Point3(1.f, 1.f, 2.f), kRed));
    }
  }
}

TEST_F(PelagonDisplayTest, IconIsHitWithinFourPixelsAndLogsTheDistance) {
  object->previewMode = 0;
  object->dummySize = 5.f;
  // The arrow of the xz plane is a line along x through the node, seen from above.
  const Point3 onIcon(2.f, 0.f, 0.f);
  struct Case {
    const char* name;
    float offsetPixels;
    int expected;
  };
  const Case kCases[] = {{"on the line", 0.f, 1}, {"3 pixels off", 3.f, 1}, {"6 pixels off", 6.f, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ViewExp view = TopView();
    EXPECT_EQ(Hit(view, Click(onIcon, 0.f, c.offsetPixels)), c.expected);
    ASSERT_EQ(view.HitCount(), c.expected);
    if (c.expected) {
      EXPECT_NEAR(view.GetClosestHit()->distance, c.offsetPixels, 1.0);
    }
  }
}

TEST_F(PelagonDisplayTest, HitTestsRestoreTheDrawingLimitsAndClearTheHitCode) {
  AddInstance(Point3(10.f, 0.f, 0.f));
  const DWORD limits = GW_WIREFRAME | GW_LIGHTING | 0x40;
  const IPoint2 icon = Click(Point3(0.f, 0.f, 0.f));
  const IPoint2 dummy = Click(Point3(10.5f, -1.f, 0.f));
  for (const IPoint2& p : {icon, dummy}) {
    ViewExp view = TopView();
    GraphicsWindow* gw = view.getGW();
    gw->setRndLimits(limits);
    EXPECT_EQ(Hit(view, p), 1);
    EXPECT_EQ(gw->getRndLimits(), limits);
    // With a modifier context nothing is ever hit: the object has no sub-objects.
    IPoint2 click = p;
    EXPECT_EQ(object->HitTest(0, node, HITTYPE_POINT, FALSE, 0, &click, &view, nullptr), 0);
    EXPECT_EQ(gw->getRndLimits(), limits);
    EXPECT_FALSE(gw->checkHitCode());
  }
  // The icon path leaves no hit code behind; drawing afterwards paints again.
  ViewExp view = TopView();
  Hit(view, icon);
  EXPECT_FALSE(view.getGW()->checkHitCode());
  object->Display(0, node, &view, 0);
  EXPECT_GT(CountPixels(view.getGW(), kRed), 10);
}

TEST_F(PelagonDisplayTest, BoundingBoxes) {
  object->dummySize = 2.f;
  Box3 local, deform;
  object->GetLocalBoundBox(0, node, nullptr, local);
  object->GetDeformBBox(0, deform);
  for (const Box3& b : {local, deform}) {
    EXPECT_FLOAT_EQ(b.pmin.x, -2.2f);
    EXPECT_FLOAT_EQ(b.pmin.y, -2.2f);
    EXPECT_FLOAT_EQ(b.pmin.z, -2.2f);
    EXPECT_FLOAT_EQ(b.pmax.x, 2.2f);
    EXPECT_FLOAT_EQ(b.pmax.y, 2.2f);
    EXPECT_FLOAT_EQ(b.pmax.z, 2.2f);
  }

  // Under a given transform the cube moves with it.
  Matrix3 moved = TransMatrix(Point3(100.f, 0.f, 0.f));
  object->GetDeformBBox(0, deform, &moved);
  EXPECT_FLOAT_EQ(deform.pmin.x, 97.8f);
  EXPECT_FLOAT_EQ(deform.pmax.x, 102.2f);
  EXPECT_FLOAT_EQ(deform.pmax.y, 2.2f);

  struct Case {
    const char* name;
    Matrix3 rotation;
  };
  const Case kCases[] = {{"unrotated", Matrix3()},
                         {"turned about z", RotateZMatrix(0.7f)},
                         {"tumbled and scaled", RotateXMatrix(1.2f) * RotateYMatrix(-0.4f) * ScaleMatrix({3, 3, 3})}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Box3 world;
    object->instanceBounds.Init();
    node->SetNodeTM(0, c.rotation * TransMatrix(Point3(100.f, 0.f, 0.f)));
    object->GetWorldBoundBox(0, node, nullptr, world);  // nothing placed: the cube alone
    EXPECT_NEAR(world.pmin.x, 97.8f, 1e-4f);
    EXPECT_NEAR(world.pmax.x, 102.2f, 1e-4f);
    EXPECT_NEAR(world.pmin.y, -2.2f, 1e-4f);
    EXPECT_NEAR(world.pmax.z, 2.2f, 1e-4f);

    object->instanceBounds += Point3(50.f, 1.f, -1.f);
    object->instanceBounds += Point3(60.f, 8.f, 0.f);
    object->GetWorldBoundBox(0, node, nullptr, world);
    EXPECT_NEAR(world.pmin.x, 50.f, 1e-4f);
    EXPECT_NEAR(world.pmax.x, 102.2f, 1e-4f);
    EXPECT_NEAR(world.pmin.y, -2.2f, 1e-4f);
    EXPECT_NEAR(world.pmax.y, 8.f, 1e-4f);
    EXPECT_NEAR(world.pmin.z, -2.2f, 1e-4f);
    EXPECT_NEAR(world.pmax.z, 2.2f, 1e-4f);
  }
}

}  // namespace
