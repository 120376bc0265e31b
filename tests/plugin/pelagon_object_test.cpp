#include <gtest/gtest.h>

#include <cstring>

#include "scatter/pelagon.h"
#include "scatter/pelagon_params.h"
#include "support/plugin_fixture.h"

namespace {

// A named map of the scene, enough to be held as a mask.
class NamedMap : public Texmap {
 public:
  explicit NamedMap(const char* name) { SetName(name); }
  AColor EvalColor(ShadeContext&) override { return AColor(1, 1, 1); }
};

class PelagonObjectTest : public PluginTest {
 protected:
  Pelagon* Create() { return static_cast<Pelagon*>(objectDesc()->Create(FALSE)); }
  INode* MeshNode(const char* name) {
    INode* node = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
    node->SetName(name);
    return node;
  }
};

TEST_F(PelagonObjectTest, NewObjectHasTheDefaults) {
  Pelagon* p = Create();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->renderMesh.getNumFaces(), 0);
  EXPECT_FLOAT_EQ(p->dummySize, 1.f);
  EXPECT_STREQ(p->proxyFile, "C:\\");
  EXPECT_EQ(p->surfaceNodeHandle, 0u);
  EXPECT_EQ(p->count, 10000);
  EXPECT_FLOAT_EQ(p->scaleFrom, 100.f);
  EXPECT_FLOAT_EQ(p->scaleTo, 100.f);
  EXPECT_EQ(p->scaleMask, nullptr);
  EXPECT_TRUE(p->scaleMaskOn);
  for (float v : {p->rotateX, p->rotateY, p->rotateZ, p->moveXFrom, p->moveXTo, p->moveYFrom, p->moveYTo,
                  p->moveZFrom, p->moveZTo, p->useNormal, p->minScale}) {
    EXPECT_EQ(v, 0.f);
  }
  EXPECT_FALSE(p->movePivotToCenter);
  EXPECT_EQ(p->countMask, nullptr);
  EXPECT_TRUE(p->countMaskOn);
  EXPECT_EQ(p->previewCount, 1000);
  EXPECT_EQ(p->previewMode, 1);
  EXPECT_FALSE(p->autoUpdate);
  EXPECT_EQ(p->seed, 0);
  EXPECT_EQ(p->startOrientation, 4);
  EXPECT_EQ(p->samples, 1);
  EXPECT_FLOAT_EQ(p->speed, 1.f);
  EXPECT_EQ(p->loopMode, 1);
  EXPECT_FALSE(p->fractionalFrames);
  EXPECT_EQ(p->instanceList, nullptr);
  EXPECT_EQ(p->proxyMeshCount, 0);
  EXPECT_TRUE(p->instanceBounds.IsEmpty());
  EXPECT_FALSE(p->placed);
  EXPECT_EQ(p->aboutRollup, nullptr);
  EXPECT_EQ(p->paramsRollup, nullptr);
  p->DeleteThis();
}

TEST_F(PelagonObjectTest, IdentityTowardsTheHostAndTheRenderer) {
  Pelagon* p = Create();
  TSTR name;
  p->GetClassName(name);
  EXPECT_EQ(name, "Pelagon");
  EXPECT_STREQ(p->GetObjectName(), "Pelagon");
  TSTR nodeName;
  p->InitNodeName(nodeName);
  EXPECT_EQ(nodeName, "Pelagon_");
  EXPECT_EQ(p->ClassID(), Class_ID(0x21df2dc5, 0x53910fe8));
  EXPECT_EQ(p->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_EQ(p->GetInterface(0x20122002), static_cast<VUtils::VRenderObject*>(p));
  EXPECT_EQ(p->GetInterface(0x20122003), nullptr);
  EXPECT_EQ(p->NumRefs(), 0);
  EXPECT_EQ(p->GetReference(0), nullptr);
  EXPECT_EQ(p->SubAnimName(0), "");
  EXPECT_EQ(p->Eval(0).obj, p);
  BOOL needDelete = TRUE;
  View view;
  EXPECT_EQ(p->GetRenderMesh(0, nullptr, view, needDelete), &p->renderMesh);
  EXPECT_FALSE(needDelete);
  // The node the host makes for it is named after the object.
  INode* node = GetCOREInterface()->CreateObjectNode(p);
  EXPECT_STREQ(node->GetName(), "Pelagon_");
}

TEST_F(PelagonObjectTest, SurfaceIsInheritedFromTheSelection) {
  Interface* ip = GetCOREInterface();
  Pelagon* none = Create();
  EXPECT_EQ(none->surfaceNodeHandle, 0u);

  INode* ground = MeshNode("ground");
  ip->SelectNode(ground);
  Pelagon* onMesh = Create();
  EXPECT_EQ(onMesh->surfaceNodeHandle, ground->GetHandle());

  INode* scatterNode = ip->CreateObjectNode(onMesh);
  ip->SelectNode(scatterNode);
  Pelagon* fromScatter = Create();
  EXPECT_EQ(fromScatter->surfaceNodeHandle, ground->GetHandle());
  EXPECT_NE(fromScatter->surfaceNodeHandle, scatterNode->GetHandle());

  none->DeleteThis();
  fromScatter->DeleteThis();
}

// Gives every parameter a value unlike its default and unlike the others.
void SetEveryParameter(Pelagon& p, Texmap* countMask, Texmap* scaleMask) {
  int i = 2;
  for (const IntParam& param : kIntParams) p.*param.member = 7 * i++;
  for (const FloatParam& param : kFloatParams) p.*param.member = 0.5f + 3.25f * static_cast<float>(i++);
  std::strcpy(p.proxyFile, "proxies/rock.vrmesh");
  p.surfaceNodeHandle = 4242;
  p.countMask = countMask;
  p.scaleMask = scaleMask;
}

void ExpectSameParameters(const Pelagon& a, const Pelagon& b) {
  for (const IntParam& param : kIntParams) EXPECT_EQ(a.*param.member, b.*param.member) << param.name;
  for (const FloatParam& param : kFloatParams) EXPECT_EQ(a.*param.member, b.*param.member) << param.name;
  EXPECT_STREQ(a.proxyFile, b.proxyFile);
  EXPECT_EQ(a.surfaceNodeHandle, b.surfaceNodeHandle);
  EXPECT_EQ(a.countMask, b.countMask);
  EXPECT_EQ(a.scaleMask, b.scaleMask);
}

TEST_F(PelagonObjectTest, SaveAndLoadRoundTripEveryParameterAndClearPlaced) {
  auto* countMap = new NamedMap("dots");
  auto* scaleMap = new NamedMap("ramp");
  GetCOREInterface()->AddSceneMtl(countMap);
  GetCOREInterface()->AddSceneMtl(scaleMap);
  Pelagon* source = Create();
  SetEveryParameter(*source, countMap, scaleMap);
  ISave save;
  ASSERT_EQ(source->Save(&save), IO_OK);

  Pelagon* loaded = Create();
  loaded->placed = TRUE;
  ILoad load(save.Bytes());
  ASSERT_EQ(loaded->Load(&load), IO_OK);
  ExpectSameParameters(*source, *loaded);
  EXPECT_FALSE(loaded->placed);
  EXPECT_EQ(loaded->instanceList, nullptr);
  EXPECT_EQ(loaded->proxyMeshCount, 0);

  // A mask whose map is no longer in the scene loads as none.
  GetCOREInterface()->ResetScene();
  Pelagon* orphan = Create();
  ILoad again(save.Bytes());
  ASSERT_EQ(orphan->Load(&again), IO_OK);
  EXPECT_EQ(orphan->countMask, nullptr);
  EXPECT_EQ(orphan->scaleMask, nullptr);
  EXPECT_STREQ(orphan->proxyFile, "proxies/rock.vrmesh");
  for (Pelagon* p : {source, loaded, orphan}) p->DeleteThis();
}

TEST_F(PelagonObjectTest, LoadRefusesDamagedChunksAndSkipsUnknownOnes) {
  ISave save;
  save.BeginChunk(0x7777);  // a chunk of a later version
  save.WriteCString("ignored");
  save.EndChunk();
  save.BeginChunk(0x0108);  // seed
  const int32_t seed = 99;
  ULONG n = 0;
  save.Write(&seed, sizeof(seed), &n);
  save.EndChunk();
  Pelagon* p = Create();
  ILoad load(save.Bytes());
  EXPECT_EQ(p->Load(&load), IO_OK);
  EXPECT_EQ(p->seed, 99);

  ISave shortChunk;
  shortChunk.BeginChunk(0x0108);
  shortChunk.Write(&seed, 2, &n);
  shortChunk.EndChunk();
  ILoad bad(shortChunk.Bytes());
  EXPECT_EQ(p->Load(&bad), IO_ERROR);
  p->DeleteThis();
}

TEST_F(PelagonObjectTest, CloneTakesTheParametersButNoRunTimeState) {
  Pelagon* source = Create();
  SetEveryParameter(*source, nullptr, nullptr);
  source->placed = TRUE;
  source->instanceBounds += Point3(1, 2, 3);
  auto* clone = static_cast<Pelagon*>(source->Clone(NoRemap()));
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(clone, source);
  ExpectSameParameters(*source, *clone);
  EXPECT_FALSE(clone->placed);
  EXPECT_TRUE(clone->instanceBounds.IsEmpty());
  EXPECT_EQ(clone->instanceList, nullptr);
  source->DeleteThis();
  clone->DeleteThis();
}

}  // namespace
