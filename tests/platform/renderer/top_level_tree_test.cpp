// The top-level tree against testing every primitive in turn: scenes large enough to
// be built on several threads, boxes that all share one centre, and the few-primitive
// trees whose root is a leaf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "host/rand_generator.h"
#include "renderer/geometry_store.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/trace_context.h"
#include "renderer/vray_core.h"
#include "renderer/wide_vectors.h"
#include "renderer_support.h"

using namespace VUtils;

namespace {

struct Layout {
  const char* name;
  int count;
  bool sameCentre;  // every instance turned about one point
};

Transform RandomTransform(RandGenerator& rng, float spread, bool sameCentre) {
  const float turn = rng.Rand01() * 6.2831853f, tilt = (rng.Rand01() - 0.5f) * 1.2f;
  const float s = 0.2f + rng.Rand01();
  const float ct = std::cos(tilt), st = std::sin(tilt), cz = std::cos(turn), sz = std::sin(turn);
  Transform tm;
  tm.m.f[0] = Vector(cz, sz, 0) * s;
  tm.m.f[1] = Vector(-ct * sz, ct * cz, st) * s;
  tm.m.f[2] = Vector(st * sz, -st * cz, ct) * s;
  if (!sameCentre) tm.offs = Vector((rng.Rand01() - 0.5f) * spread, (rng.Rand01() - 0.5f) * spread, rng.Rand01() * 2.f);
  return tm;
}

// The nearest hit of every primitive tested in turn.
float NearestByEveryPrimitive(GeometryStore& store, const RayHit& ray, const StaticPrimitive*& r_hit) {
  TraceContext context(&store);
  float tmax = ray.tmax;
  r_hit = nullptr;
  for (unsigned i = 0; i < store.primitiveCount(); ++i) {
    if (store.primitive(i)->intersect(ray.origin, ray.dir, ray.tmin, tmax, context)) r_hit = store.primitive(i);
  }
  return tmax;
}

TEST(TopLevelTree, FindsTheNearestHitOfEveryPrimitive) {
  ProxyOnDisk proxy({{BoxVoxel({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}})}});
  ASSERT_TRUE(proxy.ok());
  const Layout kLayouts[] = {{"one", 1, false},
                             {"three, a leaf at the root", 3, false},
                             {"a few", 40, false},
                             {"many, built on several threads", 40000, false},
                             {"one centre", 300, true}};
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    VRayCore core;
    GeometryStore& store = *core.getGeometryStore();
    RecordingOwner owner;
    RandGenerator rng(7);
    const float spread = std::sqrt(float(layout.count)) * 0.6f;
    const StaticMeshSource source{&proxy.reader, core.getBuildContext(), &owner};
    std::vector<std::unique_ptr<StaticMeshInterfacePrimitive>> primitives;
    for (int i = 0; i < layout.count; ++i) {
      primitives.push_back(std::make_unique<StaticMeshInterfacePrimitive>());
      primitives.back()->init(&source, RandomTransform(rng, spread, layout.sameCentre));
      store.addStaticPrimitive(primitives.back().get(), nullptr, store.newPrimitiveId());
    }
    store.prepareFrame();
    int hits = 0;
    for (int r = 0; r < 300; ++r) {
      const float aim = layout.sameCentre ? 1.f : spread;
      RayHit ray({(rng.Rand01() - 0.5f) * aim, (rng.Rand01() - 0.5f) * aim, 6.f},
                 normalize(Vector(rng.Rand01() - 0.5f, rng.Rand01() - 0.5f, -1.f)));
      const StaticPrimitive* expected = nullptr;
      const float t = NearestByEveryPrimitive(store, ray, expected);
      ASSERT_EQ(store.intersect(ray), expected != nullptr) << r;
      if (expected == nullptr) continue;
      ++hits;
      EXPECT_EQ(ray.tmax, t) << r;
      // Boxes turned about one centre may meet a ray at the same distance.
      if (!layout.sameCentre) {
        EXPECT_EQ(ray.primitive->topPrimitive(), expected) << r;
      }
    }
    EXPECT_GT(hits, layout.count < 10 ? 0 : 30);
    store.endFrame();
  }
}

TEST(TopLevelTree, PacketsFindWhatSingleRaysFindHitForHit) {
  // Random instances of a two-voxel proxy and packets of random rays, nearest hits
  // and occlusion, in both lane widths where the processor has both.
  ProxyOnDisk proxy(
      {{BoxVoxel({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}}), BoxVoxel({{-0.2f, -0.2f, 1.3f}, {0.2f, 0.2f, 2}})}});
  ASSERT_TRUE(proxy.ok());
  VRayCore core;
  GeometryStore& store = *core.getGeometryStore();
  RecordingOwner owner;
  const StaticMeshSource source{&proxy.reader, core.getBuildContext(), &owner};
  RandGenerator rng(11);
  std::vector<std::unique_ptr<StaticMeshInterfacePrimitive>> primitives;
  for (int i = 0; i < 3000; ++i) {
    primitives.push_back(std::make_unique<StaticMeshInterfacePrimitive>());
    primitives.back()->init(&source, RandomTransform(rng, 30.f, false));
    store.addStaticPrimitive(primitives.back().get(), nullptr, store.newPrimitiveId());
  }
  store.prepareFrame();
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "sixteen lanes" : "four lanes");
    SetWideVectorsEnabled(wide);
    int hits = 0, blocked = 0;
    for (int p = 0; p < 200; ++p) {
      // A packet from around one point, as a tile's or a shadow point's rays are,
      // of 1 to a whole packet's rays (the code for up to sixteen and the code for
      // more), some of them short.
      constexpr int kMost = RayPacket::kSize;
      const Vector centre((rng.Rand01() - 0.5f) * 30.f, (rng.Rand01() - 0.5f) * 30.f, 1.f + 8.f * rng.Rand01());
      const int count = std::min(kMost, 1 + static_cast<int>(rng.Rand01() * float(kMost)));
      RayHit packetRays[kMost], singleRays[kMost];
      RayHit* pointers[kMost];
      for (int k = 0; k < count; ++k) {
        const Vector origin = centre + Vector(rng.Rand01(), rng.Rand01(), rng.Rand01()) * 0.5f;
        const Vector dir = normalize(Vector(rng.Rand01() - 0.5f, rng.Rand01() - 0.5f, -rng.Rand01()));
        const float tmax = rng.Rand01() < 0.2f ? 2.f : 1e30f;
        for (RayHit* r : {&packetRays[k], &singleRays[k]}) {
          r->origin = origin;
          r->dir = dir;
          r->tmax = tmax;
        }
        pointers[k] = &packetRays[k];
      }
      const uint32_t occluded = store.occludedPacket(pointers, count);
      store.intersectPacket(pointers, count);
      for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(p * kMost + k);
        EXPECT_EQ(bool(occluded & (1u << k)), store.occluded(singleRays[k]));
        ASSERT_EQ(store.intersect(singleRays[k]), packetRays[k].hit());
        if (!singleRays[k].hit()) continue;
        ++hits;
        blocked += (occluded >> k) & 1u;
        EXPECT_NEAR(packetRays[k].tmax, singleRays[k].tmax, 1e-4f * std::max(1.f, singleRays[k].tmax));
        EXPECT_EQ(packetRays[k].primitive->topPrimitive(), singleRays[k].primitive->topPrimitive());
        EXPECT_EQ(packetRays[k].voxelHit.voxelIndex, singleRays[k].voxelHit.voxelIndex);
        EXPECT_EQ(packetRays[k].faceIndex, singleRays[k].faceIndex);
      }
    }
    EXPECT_GT(hits, 300);
    EXPECT_EQ(blocked, hits);  // a ray that hits something within tmax is blocked
  }
  SetWideVectorsEnabled(true);
  store.endFrame();
}

}  // namespace
