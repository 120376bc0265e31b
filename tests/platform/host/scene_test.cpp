/*
 * Exercises the scene behind the core interface: node handles, selection, object lifetime,
 * transform keys and recorded notifications. A separate test registers a parameter block
 * description with a class and builds the block from it. Both parts depend on reference counting,
 * where dropping the last reference deletes the target. The scene is shared by the whole process,
 * so the fixture resets it before and after each test.
 */
#include <gtest/gtest.h>

#include "host/interface.h"
#include "host/param_block.h"

namespace {

class CountingObject : public GeomObject {
 public:
  explicit CountingObject(int* deleted) : deleted_(deleted) {}
  // The count lives outside the object, so it can still be read after the object is deleted.
  ~CountingObject() override { ++*deleted_; }
  const MCHAR* GetObjectName() override { return "Counter"; }

 private:
  int* deleted_;
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { ip->ResetScene(); }
  void TearDown() override { ip->ResetScene(); }
  Interface* ip = GetCOREInterface();
};

TEST_F(SceneTest, HandlesNameNodesAndSelectionKeepsOrder) {
  INode* a = ip->CreateObjectNode(CreateNewTriObject());
  INode* b = ip->CreateObjectNode(CreateNewTriObject());
  EXPECT_NE(a->GetHandle(), b->GetHandle());
  EXPECT_EQ(ip->GetINodeByHandle(b->GetHandle()), b);
  EXPECT_STREQ(a->GetName(), "Mesh");
  ip->SelectNode(b);
  // The 0 adds to the selection instead of replacing it, so b stays at index 0.
  ip->SelectNode(a, 0);
  ASSERT_EQ(ip->GetSelNodeCount(), 2);
  EXPECT_EQ(ip->GetSelNode(0), b);
  EXPECT_TRUE(a->Selected());
  ip->SelectNode(a);  // clears the others first
  EXPECT_EQ(ip->GetSelNodeCount(), 1);
  EXPECT_FALSE(b->Selected());
  // The handle is saved first because the node can't be used once it is deleted.
  const ULONG gone = a->GetHandle();
  ip->DeleteNode(a);
  EXPECT_EQ(ip->GetINodeByHandle(gone), nullptr);
  EXPECT_EQ(ip->GetSelNodeCount(), 0);
  EXPECT_EQ(ip->GetINodeByHandle(0), nullptr);
}

TEST_F(SceneTest, AnObjectLivesWhileANodeReferencesIt) {
  int deleted = 0;
  auto* shared = new CountingObject(&deleted);
  INode* first = ip->CreateObjectNode(shared);
  // Both nodes refer to the same object, so the first deletion leaves it alive and the second
  // destroys it. The test must not delete it itself.
  INode* second = ip->CreateObjectNode(shared);
  ip->DeleteNode(first);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(second->EvalWorldState(0).obj, shared);
  ip->DeleteNode(second);
  EXPECT_EQ(deleted, 1);
}

TEST_F(SceneTest, TransformKeysInterpolateAndHoldOutsideTheirRange) {
  INode* node = ip->CreateObjectNode(CreateNewTriObject());
  EXPECT_TRUE(node->GetNodeTM(100).IsIdentity());
  node->SetNodeTM(0, TransMatrix({0, 0, 0}));
  node->SetNodeTM(160, TransMatrix({10, 0, 0}));
  // Time 80 is halfway between the keys at 0 and 160, so x is halfway between 0 and 10.
  EXPECT_EQ(node->GetObjectTM(80).GetTrans(), Point3(5, 0, 0));
  EXPECT_EQ(node->GetObjTMAfterWSM(-50).GetTrans(), Point3(0, 0, 0));
  EXPECT_EQ(node->GetNodeTM(400).GetTrans(), Point3(10, 0, 0));
  Interval valid;
  node->GetNodeTM(80, &valid);
  // The transform is changing between the keys, so the result holds for that single time.
  EXPECT_EQ(valid, Interval(80, 80));
}

TEST_F(SceneTest, NotificationsAndRedrawsAreRecorded) {
  auto* object = CreateNewTriObject();
  ip->CreateObjectNode(object);
  object->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
  ASSERT_EQ(ip->Notifications().size(), 1u);
  EXPECT_EQ(ip->Notifications()[0].target, object);
  // The literal values pin the constants passed above, so a change to their definitions fails
  // here.
  EXPECT_EQ(ip->Notifications()[0].part, 0x800037FFu);
  EXPECT_EQ(ip->Notifications()[0].message, 0x50u);
  ASSERT_EQ(ip->RedrawRequests().size(), 1u);
  EXPECT_EQ(ip->RedrawRequests()[0].flags, 8u);
  // Together these give 160 * 30 = 4800 ticks per second.
  EXPECT_EQ(GetTicksPerFrame(), 160);
  EXPECT_EQ(GetFrameRate(), 30);
}

class TestClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return nullptr; }
  const MCHAR* ClassName() override { return "Test"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(1, 2); }
  const MCHAR* Category() override { return ""; }
};

class BlockOwner : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? block : nullptr; }
  IParamBlock2* block = nullptr;

 protected:
  // The block's pointer changes only through this override, which ReplaceReference relies on to
  // store or clear it. The cast is right only while index 0 holds nothing but a parameter block.
  void SetReference(int i, RefTargetHandle target) override {
    if (i == 0) block = static_cast<IParamBlock2*>(target);
  }
};

TEST(ParamBlockDescTest, DescriptionRegistersWithItsClassAndBuildsItsBlock) {
  TestClassDesc cd;
  // The flags decide which arguments follow them: the reference number 0 for P_AUTO_CONSTRUCT,
  // then the dialog template 124 and title 4, among others, for P_AUTO_UI. The list must end with
  // p_end.
  static ParamBlockDesc2 desc(0, "parameters", 0, &cd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 124, 4, 0, 0, nullptr, p_end);
  EXPECT_FALSE(desc.malformed);
  EXPECT_EQ(desc.refNumber, 0);
  EXPECT_EQ(desc.dialogTemplate, 124);
  EXPECT_EQ(desc.titleStringId, 4);
  ASSERT_EQ(cd.NumParamBlockDescs(), 1);
  EXPECT_EQ(cd.GetParamBlockDescByID(0), &desc);
  EXPECT_EQ(cd.GetParamBlockDescByID(1), nullptr);
  BlockOwner owner;
  cd.MakeAutoParamBlocks(&owner);
  ASSERT_NE(owner.block, nullptr);
  EXPECT_EQ(owner.block->GetDesc(), &desc);
  // The owner's reference is the only one, so clearing it below deletes the block.
  EXPECT_EQ(owner.block->ReferenceCount(), 1);
  owner.ReplaceReference(0, nullptr);  // the last reference deletes the block
  EXPECT_EQ(owner.block, nullptr);
}

}  // namespace
