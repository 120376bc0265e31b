// The update step and the redraw of a placement while the object is being edited:
// the rollup's side of placement, run on an object made in this program (the
// plug-in's objects are compiled in, as the rollup would call them).
#include <gtest/gtest.h>

#include "host/interface.h"
#include "scatter/pelagon.h"
#include "scatter/placement.h"
#include "support/proxy_fixture.h"

namespace {

class PlacementUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    ASSERT_TRUE(WriteProxyFile(proxy.path(), {{BoxVoxel({{0, 0, 0}, {1, 1, 1}})}}));
    TriObject* tri = CreateNewTriObject();
    tri->mesh.setNumVerts(3);
    tri->mesh.setVert(0, 0.f, 0.f, 0.f);
    tri->mesh.setVert(1, 1.f, 0.f, 0.f);
    tri->mesh.setVert(2, 0.f, 1.f, 0.f);
    tri->mesh.setNumFaces(1);
    tri->mesh.faces[0].setVerts(0, 1, 2);
    INode* surface = ip->CreateObjectNode(tri);
    object = new Pelagon;
    ip->CreateObjectNode(object);
    object->surfaceNodeHandle = surface->GetHandle();
    std::snprintf(object->proxyFile, sizeof(object->proxyFile), "%s", proxy.c_str());
    object->previewCount = 5;
    ip->SetTime(320);
    ip->ClearRecords();
  }
  void TearDown() override {
    Pelagon::editInterface = nullptr;
    GetCOREInterface()->ResetScene();
  }
  static size_t Count(const Pelagon& p) {
    size_t n = 0;
    for (const InstanceRecord* r = p.instanceList; r; r = r->next) ++n;
    return n;
  }

  TempProxyFile proxy{"update"};
  Pelagon* object = nullptr;
};

TEST_F(PlacementUpdateTest, UpdatePlacesOnlyWhenNeededButAlwaysNotifiesAndRedraws) {
  Interface* ip = GetCOREInterface();
  struct Step {
    const char* name;
    BOOL autoUpdate;
    int previewCount;
    size_t expectedCount;  // what the list holds afterwards
  };
  const Step kSteps[] = {
      {"nothing placed yet", FALSE, 5, 5},
      {"placed, autoUpdate off: kept", FALSE, 8, 5},
      {"autoUpdate on: placed anew", TRUE, 8, 8},
  };
  size_t notifications = 0, redraws = 0;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    object->autoUpdate = s.autoUpdate;
    object->previewCount = s.previewCount;
    const bool places = !object->placed || object->autoUpdate;
    UpdatePlacement(*object);
    EXPECT_EQ(Count(*object), s.expectedCount);
    // One notification from the placement (when it ran) and one from the update itself.
    notifications += places ? 2 : 1;
    redraws += 1;
    ASSERT_EQ(ip->Notifications().size(), notifications);
    EXPECT_EQ(ip->Notifications().back().message, REFMSG_CHANGE);
    EXPECT_EQ(ip->Notifications().back().part, PART_ALL);
    ASSERT_EQ(ip->RedrawRequests().size(), redraws);
    EXPECT_EQ(ip->RedrawRequests().back().flags, REDRAW_NORMAL);
    EXPECT_EQ(ip->RedrawRequests().back().time, 320);
  }
}

TEST_F(PlacementUpdateTest, AnOpenRollupGetsARedrawAfterEachPlacement) {
  Interface* ip = GetCOREInterface();
  PlaceInstances(*object);
  EXPECT_TRUE(ip->RedrawRequests().empty());
  Pelagon::editInterface = ip;
  PlaceInstances(*object);
  ASSERT_EQ(ip->RedrawRequests().size(), 1u);
  EXPECT_EQ(ip->RedrawRequests()[0].flags, REDRAW_NORMAL);
  EXPECT_EQ(ip->RedrawRequests()[0].time, 320);
  // A failed placement asks for nothing.
  object->surfaceNodeHandle = 0;
  PlaceInstances(*object);
  EXPECT_EQ(ip->RedrawRequests().size(), 1u);
  EXPECT_EQ(Count(*object), 0u);
}

}  // namespace
