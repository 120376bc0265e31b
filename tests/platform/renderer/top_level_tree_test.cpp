// The top-level tree against testing every primitive in turn: for each way to split,
// scenes large enough to be built on several threads, boxes that all share one
// centre, and the few-primitive trees whose root is a leaf.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "host/rand_generator.h"
#include "renderer/geometry_store.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/trace_context.h"
#include "renderer/vray_core.h"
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

TEST(TopLevelTree, FindsTheNearestHitOfEveryPrimitiveWhateverTheSplit) {
  ProxyOnDisk proxy({{BoxVoxel({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}})}});
  ASSERT_TRUE(proxy.ok());
  const Layout kLayouts[] = {{"one", 1, false},           {"three, a leaf at the root", 3, false},
                             {"a few", 40, false},        {"many, built on several threads", 40000, false},
                             {"one centre", 300, true}};
  for (const TopLevelSplit split : {TopLevelSplit::kBinnedSah, TopLevelSplit::kMorton}) {
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(std::string(split == TopLevelSplit::kMorton ? "Morton, " : "binned SAH, ") + layout.name);
      VRayCore core;
      GeometryStore& store = *core.getGeometryStore();
      store.setTopLevelSplit(split);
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
}

}  // namespace
