// The viewport placement of the scatter object through its validity query, on the
// plug-in's objects made in this program, compared with the placement loop run
// directly.
#include <gtest/gtest.h>

#include <vector>

#include "host/interface.h"
#include "host/primitives.h"
#include "scatter/pelagon.h"
#include "scatter/placement_loop.h"
#include "support/proxy_fixture.h"
#include "support/triangle_node.h"

namespace {

// Minimum and maximum corner. The box stands on z = 0, and the tests expect these same corners as
// the bounds of the placed instances.
const VUtils::Box kProxyBox{{-1, -1, 0}, {1, 1, 2}};

// A mask with one value everywhere, so a test knows what the placement reads without knowing where
// it samples.
class ConstMap : public Texmap {
 public:
  explicit ConstMap(float v) : v_(v) {}
  AColor EvalColor(ShadeContext&) override { return AColor(v_, v_, v_); }
  float EvalMono(ShadeContext&) override { return v_; }

 private:
  float v_;
};

// Gives each test an empty scene and a proxy file holding one voxel of kProxyBox. The scene is
// reset again afterwards, so nodes and recorded notifications do not leak into the next test.
class PlacementObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCOREInterface()->ResetScene();
    ASSERT_TRUE(WriteProxyFile(proxy.path(), {{BoxVoxel(kProxyBox)}}));
  }
  void TearDown() override { GetCOREInterface()->ResetScene(); }

  // Adds a scatter object to the scene, ready to be placed but not placed yet: that happens in the
  // first ObjectValidity call. A null surface becomes handle 0, the "no surface" value. The 30 set
  // here is the count the tests expect on a single triangle.
  Pelagon* Scatter(INode* surface, const char* proxyPath = nullptr) {
    auto* p = new Pelagon;
    GetCOREInterface()->CreateObjectNode(p);
    p->surfaceNodeHandle = surface ? surface->GetHandle() : 0;
    std::snprintf(p->proxyFile, sizeof(p->proxyFile), "%s", proxyPath ? proxyPath : proxy.c_str());
    p->previewCount = 30;
    return p;
  }

  // Collects the list from its head, so index 0 is the instance placed last. The pointers refer to
  // the object's own records, so collect them again after an evaluation that may rebuild the list.
  static std::vector<const InstanceRecord*> Records(const Pelagon& p) {
    std::vector<const InstanceRecord*> out;
    for (const InstanceRecord* r = p.instanceList; r; r = r->next) out.push_back(r);
    return out;
  }

  TempProxyFile proxy{"placement"};
};

TEST_F(PlacementObjectTest, EvaluationPlacesLastPlacedFirstAndNotifies) {
  const Matrix3 moved = TransMatrix(Point3(10, 20, 30));
  INode* surface = TriangleNode(moved);
  Pelagon* p = Scatter(surface);
  p->seed = 5;
  p->rotateZ = 45;
  p->moveZTo = 1;
  GetCOREInterface()->ClearRecords();

  // The interval covers just the time asked for, so the result for time 7 says nothing about time
  // 8 and the query has to be made again there.
  EXPECT_EQ(p->ObjectValidity(7), Interval(7, 7));
  EXPECT_TRUE(p->placed);
  const std::vector<const InstanceRecord*> records = Records(*p);
  ASSERT_EQ(records.size(), 30u);

  // The same loop run here on the world-space triangle, first placed first.
  Mesh world = static_cast<TriObject*>(surface->GetObjectRef())->mesh;
  for (Point3& v : world.verts) v = v * moved;
  // Only the three values changed on the object are set. The others must have the same defaults in
  // both classes, or the transforms below would differ.
  PlacementSettings settings;
  settings.seed = 5;
  settings.rotateDeg[2] = 45;
  settings.moveTo[2] = 1;
  std::vector<Matrix3> expected;
  const PlacementSurface prepared = PrepareSurface(world);
  Box3 box;
  box += Point3(-1.f, -1.f, 0.f);
  box += Point3(1.f, 1.f, 2.f);
  RunPlacement(prepared, settings, box, 30,
               [&expected](const Matrix3& tm, const Point3&, RandGenerator&) { expected.push_back(tm); });
  ASSERT_EQ(expected.size(), 30u);
  for (size_t i = 0; i < records.size(); ++i) {
    // The list runs backwards against the loop: with 30 records, records[29] is compared with
    // expected[0].
    EXPECT_TRUE(records[records.size() - 1 - i]->tm == expected[i]) << i;
    EXPECT_EQ(records[i]->bounds.pmin, box.pmin);
    EXPECT_EQ(records[i]->bounds.pmax, box.pmax);
    EXPECT_TRUE(p->instanceBounds.Contains(records[i]->tm.GetTrans()));
  }

  const auto& notes = GetCOREInterface()->Notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].target, p);
  EXPECT_EQ(notes[0].message, REFMSG_CHANGE);
  EXPECT_EQ(notes[0].part, PART_ALL);
  EXPECT_EQ(notes[0].interval, FOREVER);
  EXPECT_TRUE(GetCOREInterface()->RedrawRequests().empty());  // no rollup open
  EXPECT_EQ(p->proxyMeshCount, 1);

  // Placed and autoUpdate off: evaluation keeps the instances.
  EXPECT_EQ(p->ObjectValidity(8), Interval(8, 8));
  // The same head pointer, with no further notification, shows that the list was kept and not
  // rebuilt with equal content.
  EXPECT_EQ(p->instanceList, records[0]);
  EXPECT_EQ(GetCOREInterface()->Notifications().size(), 1u);
  // With autoUpdate on, an object already placed is placed again. That brings one more
  // notification and reloads the proxies, now one for each of the 3 samples.
  p->autoUpdate = TRUE;
  p->samples = 3;
  p->ObjectValidity(9);
  EXPECT_EQ(GetCOREInterface()->Notifications().size(), 2u);
  EXPECT_EQ(Records(*p).size(), 30u);
  EXPECT_EQ(p->proxyMeshCount, 3);
}

TEST_F(PlacementObjectTest, WhileARenderHoldsTheProxiesTheViewportReadsItsOwn) {
  Pelagon* p = Scatter(TriangleNode());
  p->autoUpdate = TRUE;
  p->ObjectValidity(0);
  DefMeshFile* held = p->proxyMeshes[0];
  ASSERT_NE(held, nullptr);
  // A nonzero user count plays the part of a running render. The loaded meshes must then stay,
  // even though samples now asks for 4, while the placement still finds the proxy's box.
  p->proxyMeshUsers = 1;
  p->samples = 4;
  p->seed = 9;
  p->ObjectValidity(0);
  EXPECT_EQ(p->proxyMeshes[0], held);
  EXPECT_EQ(p->proxyMeshCount, 1);
  EXPECT_EQ(Records(*p).size(), 30u);
  EXPECT_EQ(Records(*p)[0]->bounds.pmax, Point3(1, 1, 2));
  // With no user left, the next evaluation may replace the meshes, and the 4 samples asked for
  // earlier take effect.
  p->proxyMeshUsers = 0;
  p->ObjectValidity(0);
  EXPECT_EQ(p->proxyMeshCount, 4);
}

TEST_F(PlacementObjectTest, PrimitiveSurfacesBecomeMeshes) {
  auto* plane = new PlaneObject;
  // Width runs along X and length along Y, centred on the node, which gives the limits of 2 and 1
  // below. The node's transform lifts the plane to z = 5.
  plane->width = 4.f;
  plane->length = 2.f;
  INode* planeNode = GetCOREInterface()->CreateObjectNode(plane);
  planeNode->SetNodeTM(0, TransMatrix(Point3(0, 0, 5)));
  Pelagon* onPlane = Scatter(planeNode);
  onPlane->ObjectValidity(0);
  ASSERT_EQ(Records(*onPlane).size(), 30u);
  for (const InstanceRecord* r : Records(*onPlane)) {
    const Point3 pos = r->tm.GetTrans();
    EXPECT_LE(std::fabs(pos.x), 2.f);
    EXPECT_LE(std::fabs(pos.y), 1.f);
    EXPECT_NEAR(pos.z, 5.f, 1e-5f);
  }

  auto* sphere = new SphereObject;
  sphere->radius = 2.f;
  sphere->segments = 32;
  Pelagon* onSphere = Scatter(GetCOREInterface()->CreateObjectNode(sphere));
  onSphere->useNormal = 1.f;
  onSphere->previewCount = 200;
  onSphere->ObjectValidity(0);
  const std::vector<const InstanceRecord*> records = Records(*onSphere);
  // Many faces: the stochastic rounding lands near the budget, not on it.
  EXPECT_NEAR(static_cast<double>(records.size()), 200.0, 40.0);
  for (const InstanceRecord* r : records) {
    const Point3 pos = r->tm.GetTrans();
    // Flat faces lie slightly inside the sphere. With 32 segments an edge spans 11.25 degrees and
    // sags by 2 * (1 - cos 5.625°), about 0.0096; a face sags in two directions, so the tolerance
    // is about twice that.
    EXPECT_NEAR(Length(pos), 2.f, 0.02f);
    // Tilted onto the outward face normal, which is close to the radial direction.
    EXPECT_GT(DotProd(r->tm.GetRow(2), Normalize(pos)), 0.99f);
  }
}

// Runs each failure on an object that was placed before and on a fresh one. Both end with an empty
// list, but placed keeps its earlier value: true for the first, false for the second.
TEST_F(PlacementObjectTest, FailuresEmptyTheListAndLeavePlacedAlone) {
  INode* surface = TriangleNode();
  Pelagon* other = Scatter(surface);
  // Must be fetched before the next node is created, since it relies on the scatter object's node
  // being the last in the scene.
  INode* otherNode = GetCOREInterface()->Nodes().back().get();
  INode* doomed = TriangleNode();
  // Read while the node exists; after the deletion only the number is left to use, and it no
  // longer leads to a node.
  const ULONG doomedHandle = doomed->GetHandle();
  GetCOREInterface()->DeleteNode(doomed);
  struct Case {
    const char* name;
    ULONG surfaceHandle;
    const char* proxyPath;
  };
  // Kept in a named string because the table stores just its c_str pointer.
  const std::string missing = proxy.path() + ".missing";
  const Case kCases[] = {
      {"proxy missing", surface->GetHandle(), missing.c_str()},
      {"no surface", 0, nullptr},
      {"surface deleted", doomedHandle, nullptr},
      {"surface not a mesh", otherNode->GetHandle(), nullptr},
  };
  ASSERT_EQ(other->ClassID(), kPelagonClassId);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Pelagon* p = Scatter(surface);
    // Needed for the second evaluation to place at all: with placed already true and autoUpdate
    // off, the old list would simply be kept.
    p->autoUpdate = TRUE;
    p->ObjectValidity(0);
    ASSERT_EQ(Records(*p).size(), 30u);
    p->surfaceNodeHandle = c.surfaceHandle;
    if (c.proxyPath) std::snprintf(p->proxyFile, sizeof(p->proxyFile), "%s", c.proxyPath);
    // Drops the notification of the successful placement, so that the check below sees only what
    // the failed one sends.
    GetCOREInterface()->ClearRecords();
    p->ObjectValidity(0);
    EXPECT_EQ(p->instanceList, nullptr);
    EXPECT_TRUE(p->placed);  // kept from the earlier placement
    EXPECT_TRUE(GetCOREInterface()->Notifications().empty());

    Pelagon* fresh = Scatter(surface);
    fresh->surfaceNodeHandle = c.surfaceHandle;
    if (c.proxyPath) std::snprintf(fresh->proxyFile, sizeof(fresh->proxyFile), "%s", c.proxyPath);
    fresh->ObjectValidity(0);
    EXPECT_EQ(fresh->instanceList, nullptr);
    EXPECT_FALSE(fresh->placed);
  }
}

TEST_F(PlacementObjectTest, ProxyBoxComesFromTheGeometryVoxelsOnly) {
  INode* surface = TriangleNode();
  ProxyVoxelData geometry = BoxVoxel({{0, 0, 0}, {1, 2, 3}});
  ProxyVoxelData helper = BoxVoxel({{50, 50, 50}, {60, 60, 60}});
  // Clearing the flags makes this voxel a non-geometry one, so its far-off box must not widen the
  // proxy's.
  helper.flags = 0;
  TempProxyFile mixed("mixed"), none("none");
  ASSERT_TRUE(WriteProxyFile(mixed.path(), {{geometry, helper}}));
  ASSERT_TRUE(WriteProxyFile(none.path(), {{helper}}));
  struct Case {
    const char* name;
    const TempProxyFile& file;
    Point3 min, max;
  };
  // Without a geometry voxel the placement still succeeds with 30 instances, and their bounds span
  // -1e20 to 1e20 on each axis instead of being empty.
  const Case kCases[] = {{"mixed", mixed, {0, 0, 0}, {1, 2, 3}},
                         {"no geometry voxel", none, {-1e20f, -1e20f, -1e20f}, {1e20f, 1e20f, 1e20f}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Pelagon* p = Scatter(surface, c.file.c_str());
    p->ObjectValidity(0);
    const std::vector<const InstanceRecord*> records = Records(*p);
    ASSERT_EQ(records.size(), 30u);
    EXPECT_EQ(records[0]->bounds.pmin, c.min);
    EXPECT_EQ(records[0]->bounds.pmax, c.max);
  }
}

TEST_F(PlacementObjectTest, MirroredSurfaceIsFlippedSoNormalsStayOutward) {
  // Mirrored in X: without the flip the face would point down and instances turn over.
  INode* surface = TriangleNode(ScaleMatrix(Point3(-1.f, 1.f, 1.f)));
  Pelagon* p = Scatter(surface);
  // Full tilt onto the face normal, so that row 2, the instance's own Z axis, shows which way the
  // face points.
  p->useNormal = 1.f;
  p->ObjectValidity(0);
  const std::vector<const InstanceRecord*> records = Records(*p);
  ASSERT_EQ(records.size(), 30u);
  for (const InstanceRecord* r : records) {
    EXPECT_EQ(r->tm.GetRow(2), Point3(0, 0, 1));
    EXPECT_LE(r->tm.GetTrans().x, 0.f);  // on the mirrored side
  }
}

TEST_F(PlacementObjectTest, InstanceBoundsGrowOverPlacements) {
  Pelagon* p = Scatter(TriangleNode());
  p->autoUpdate = TRUE;
  p->moveZFrom = -5;
  p->moveZTo = 5;
  Box3 both;
  for (int seed : {1, 2}) {
    p->seed = seed;
    p->ObjectValidity(0);
    // Collected after each seed, because the next evaluation replaces the records while
    // instanceBounds carries on growing.
    for (const InstanceRecord* r : Records(*p)) both += r->tm.GetTrans();
  }
  EXPECT_EQ(p->instanceBounds.pmin, both.pmin);
  EXPECT_EQ(p->instanceBounds.pmax, both.pmax);
  // The second seed alone does not reach as far as both together.
  Box3 last;
  for (const InstanceRecord* r : Records(*p)) last += r->tm.GetTrans();
  // Guards the test itself: if the second seed covered the whole range alone, the two checks above
  // would also pass for bounds that start anew at each placement.
  EXPECT_FALSE(last.pmin == both.pmin && last.pmax == both.pmax);
}

TEST_F(PlacementObjectTest, MaskSwitchesDecideWhetherAMaskIsUsed) {
  INode* surface = TriangleNode();
  ConstMap half(0.5f);
  // Places a new object each time, with one map in both mask slots and the switches deciding which
  // is read. The transforms are copied out, so the results can be compared after further
  // placements.
  auto place = [&](BOOL countOn, BOOL scaleOn, Texmap* mask) {
    Pelagon* p = Scatter(surface);
    p->countMask = mask;
    p->scaleMask = mask;
    p->countMaskOn = countOn;
    p->scaleMaskOn = scaleOn;
    p->ObjectValidity(0);
    std::vector<Matrix3> tms;
    for (const InstanceRecord* r : Records(*p)) tms.push_back(r->tm);
    return tms;
  };
  // The baseline has both switches on but no map. It must match the next call, which has a map but
  // both switches off.
  const std::vector<Matrix3> plain = place(TRUE, TRUE, nullptr);
  EXPECT_EQ(place(FALSE, FALSE, &half), plain);
  const std::vector<Matrix3> scaled = place(FALSE, TRUE, &half);
  ASSERT_EQ(scaled.size(), plain.size());
  // A scale mask of 0.5 halves the X row from length 1 and drops nobody, whereas the count mask
  // below changes the number of instances.
  EXPECT_EQ(scaled.front().GetRow(0), Point3(0.5f, 0.f, 0.f));
  const std::vector<Matrix3> thinned = place(TRUE, FALSE, &half);
  EXPECT_LT(thinned.size(), plain.size());
  EXPECT_GT(thinned.size(), 0u);
}

}  // namespace
