// The scatter object's own state, on objects made in this program from the
// plug-in's libraries: what a new object holds besides its parameters, and the
// parameters through saving, loading and cloning, member by member.
#include <gtest/gtest.h>

#include <cstring>

#include "host/interface.h"
#include "scatter/pelagon.h"
#include "scatter/pelagon_params.h"

namespace {

// A named map of the scene, enough to be held as a mask.
class NamedMap : public Texmap {
 public:
  explicit NamedMap(const char* name) { SetName(name); }
  AColor EvalColor(ShadeContext&) override { return AColor(1, 1, 1); }
};

class PelagonPersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override { GetCOREInterface()->ResetScene(); }
  void TearDown() override { GetCOREInterface()->ResetScene(); }
  static Pelagon* Create() { return new Pelagon; }
};

TEST_F(PelagonPersistenceTest, NewObjectHasNoRunTimeState) {
  Pelagon* p = Create();
  EXPECT_EQ(p->renderMesh.getNumFaces(), 0);
  EXPECT_EQ(p->instanceList, nullptr);
  EXPECT_EQ(p->proxyMeshCount, 0);
  EXPECT_TRUE(p->instanceBounds.IsEmpty());
  EXPECT_FALSE(p->placed);
  EXPECT_EQ(p->aboutRollup, nullptr);
  EXPECT_EQ(p->paramsRollup, nullptr);
  EXPECT_EQ(p->GetInterface(0x20122002), static_cast<VUtils::VRenderObject*>(p));
  p->DeleteThis();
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
TEST_F(PelagonPersistenceTest, SaveAndLoadRoundTripEveryParameterAndClearPlaced) {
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

TEST_F(PelagonPersistenceTest, LoadRefusesDamagedChunksAndSkipsUnknownOnes) {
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

TEST_F(PelagonPersistenceTest, CloneTakesTheParametersButNoRunTimeState) {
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
