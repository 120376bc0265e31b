// The scatter colour texture: one colour per instance identity and seed, a weighted
// mix of six colours, and transparent black outside the renderer's shading.
#include <gtest/gtest.h>

#include <new>

#include "host/rand_generator.h"
#include "host/shade_context.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_context.h"
#include "texture/pelagon_tex.h"

using namespace VUtils;

namespace {

// A hit on a face of a voxel of the instance primitive registered as `id`.
struct InstanceHit {
  explicit InstanceHit(int id) {
    instance.primitiveId = id;
    voxel.owner = &instance;
    voxel.primitiveId = id + 1000;
    face.owner = &voxel;
    rc.hitRecord.primitive = &face;
  }
  StaticMeshInterfacePrimitive instance;
  StaticMeshVoxelPrimitive voxel;
  MeshFacePrimitive face;
  VRayContext rc;
};

// The host's context of a scanline render or the viewport: any other class ID.
class HostContext : public VRayContext {
 public:
  Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
};

// A context that throws when it is asked what it is.
class FailingContext : public VRayContext {
 public:
  Class_ID ClassID() override { throw std::bad_alloc(); }
};

TEST(PelagonTexTest, NewTextureGivesEachInstanceAGreyFromItsFirstTwoKeptDraws) {
  PelagonTex tex;
  for (int id : {0, 1, 17, 123456}) {
    SCOPED_TRACE(id);
    InstanceHit hit(id);
    RandGenerator rng;
    rng.srand(id);
    rng.Rand01();
    const float u1 = rng.Rand01(), u2 = rng.Rand01();
    const float grey = (1.f / u2) / (1.f / u1 + 1.f / u2);  // white's weight over the sum
    const AColor c = tex.EvalColor(hit.rc);
    EXPECT_NEAR(c.r, grey, 1e-6f);
    EXPECT_EQ(c.r, c.g);
    EXPECT_EQ(c.g, c.b);
    EXPECT_EQ(c.a, 1.f);
  }
}

TEST(PelagonTexTest, InstancesDifferSeedShiftsAndAmountsWeigh) {
  PelagonTex tex;
  InstanceHit a(5), b(6), aAgain(5);
  const AColor ca = tex.EvalColor(a.rc);
  EXPECT_NE(ca, tex.EvalColor(b.rc));
  EXPECT_EQ(ca, tex.EvalColor(aAgain.rc));
  // Seed is added to the identity: seed 1 on instance 5 is instance 6 with seed 0.
  PelagonTex seeded;
  seeded.Seed = 1;
  EXPECT_EQ(seeded.EvalColor(a.rc), tex.EvalColor(b.rc));
  EXPECT_NE(seeded.EvalColor(a.rc), ca);

  PelagonTex single;
  single.Amount1 = 0.f;
  single.Amount2 = 0.f;
  single.Amount4 = 3.f;
  single.Color4 = Color(0.2f, 0.4f, 0.6f);
  for (int id = 0; id < 50; ++id) {
    InstanceHit hit(id);
    const AColor c = single.EvalColor(hit.rc);
    EXPECT_FLOAT_EQ(c.r, 0.2f);
    EXPECT_FLOAT_EQ(c.g, 0.4f);
    EXPECT_FLOAT_EQ(c.b, 0.6f);
    EXPECT_NEAR(single.EvalMono(hit.rc), 0.4f, 1e-6f);
  }
}

TEST(PelagonTexTest, OutsideTheRendererItIsTransparentBlack) {
  PelagonTex tex;
  HostContext host;
  EXPECT_EQ(tex.EvalColor(host), AColor(0, 0, 0, 0));
  EXPECT_EQ(tex.EvalMono(host), 0.f);
  VRayContext noHit;
  EXPECT_EQ(tex.EvalColor(noHit), AColor(0, 0, 0, 0));
  // A context that fails while it is asked gives the same answer; nothing reaches the caller.
  FailingContext failing;
  EXPECT_EQ(tex.EvalColor(failing), AColor(0, 0, 0, 0));
  EXPECT_EQ(tex.EvalMono(failing), 0.f);
}

TEST(PelagonTexTest, AllAmountsZeroGivesBlackInsteadOfNaN) {
  PelagonTex tex;
  tex.Amount1 = tex.Amount2 = 0.f;
  InstanceHit hit(3);
  EXPECT_EQ(tex.EvalColor(hit.rc), AColor(0, 0, 0, 1));
}

}  // namespace
