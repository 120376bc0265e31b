// Instance primitives over proxy files: hits, normals, bounds, shared voxel loading,
// relinquishing at frame end and the owner chain from a hit to its instance.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "host/rand_generator.h"
#include "meshfile/voxel_codec.h"
#include "renderer/geometry_store.h"
#include "renderer/record_arena.h"
#include "renderer/trace_context.h"
#include "renderer/voxel_hold.h"
#include "renderer/vray_core.h"
#include "renderer/wide_vectors.h"
#include "renderer_support.h"

using namespace VUtils;

namespace {

void ExpectNear(const Vector& a, const Vector& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

Transform MakeTransform(Vector r0, Vector r1, Vector r2, Vector t) {
  Transform tm;
  tm.m.f[0] = r0;
  tm.m.f[1] = r1;
  tm.m.f[2] = r2;
  tm.offs = t;
  return tm;
}

const Box kUnitBox{{0, 0, 0}, {1, 1, 1}};

struct Scene {
  VRayCore core;
  GeometryStore& store = *core.getGeometryStore();
  RecordingOwner owner;
  std::vector<std::unique_ptr<StaticMeshSource>> sources;
  std::vector<std::unique_ptr<StaticMeshInterfacePrimitive>> primitives;

  StaticMeshInterfacePrimitive& add(MeshInterface& mesh, const Transform& tm) {
    sources.push_back(std::make_unique<StaticMeshSource>(StaticMeshSource{&mesh, core.getBuildContext(), &owner}));
    primitives.push_back(std::make_unique<StaticMeshInterfacePrimitive>());
    StaticMeshInterfacePrimitive& p = *primitives.back();
    p.init(sources.back().get(), tm);
    store.addStaticPrimitive(&p, nullptr, store.newPrimitiveId());
    return p;
  }
};

TEST(MeshPrimitive, HitsKnownTriangleOfTransformedInstance) {
  ProxyOnDisk proxy({{BoxVoxel(kUnitBox)}});
  ASSERT_TRUE(proxy.ok());
  Scene scene;
  // Proxy (x, y, z) lands at (10 - 2y, 2x, 2z): turned a quarter about z, doubled.
  scene.add(proxy.reader, MakeTransform({0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {10, 0, 0}));
  scene.store.prepareFrame();

  RayHit ray({9.4f, 0.4f, 10.f}, {0, 0, -1});
  ASSERT_TRUE(scene.store.intersect(ray));
  EXPECT_NEAR(ray.tmax, 8.f, 1e-4f);
  // The top side's second triangle (corners 4, 7, 6) holds proxy point (0.2, 0.3, 1).
  EXPECT_EQ(ray.faceIndex, 3);
  ExpectNear(ray.bary, {0.7f, 0.2f, 0.1f});

  HitRecord record;
  static_cast<const StaticPrimitive*>(ray.primitive->topPrimitive())->fillHitRecord(ray, record);
  EXPECT_EQ(scene.owner.calls, 1);
  EXPECT_NEAR(record.distance, 8.f, 1e-4f);
  ExpectNear(record.point, {9.4f, 0.4f, 2.f});
  ExpectNear(record.geometricNormal, {0, 0, 1});
  ExpectNear(record.smoothNormal, {0, 0, 1});
  ExpectNear(record.triangle[0], {10, 0, 2});
  ExpectNear(record.triangle[1], {-2, 2, 0});
  ExpectNear(record.triangle[2], {-2, 0, 0});
  EXPECT_EQ(record.voxelIndex, 0);

  // Bounds are the transformed voxel box.
  const Box b = scene.primitives[0]->getBBox();
  ExpectNear(b.pmin, {8, 0, 0});
  ExpectNear(b.pmax, {10, 2, 2});

  RayHit miss({20.f, 0.4f, 10.f}, {0, 0, -1});
  EXPECT_FALSE(scene.store.intersect(miss));
  scene.store.endFrame();
}

TEST(MeshPrimitive, NormalsPointOutwardsForEveryKindOfTransform) {
  ProxyVoxelData noNormals = BoxVoxel(kUnitBox);
  noNormals.normals.clear();
  noNormals.normalFaces.clear();
  ProxyVoxelData reversed = BoxVoxel(kUnitBox);
  reversed.info[4] = 1;
  // A smooth normal that differs from the face normal shows where it comes from.
  ProxyVoxelData tilted = BoxVoxel(kUnitBox);
  tilted.normals[4] = {-0.6f, 0.8f, 0.f};
  struct Case {
    const char* name;
    ProxyVoxelData voxel;
    Transform tm;
    Vector origin, dir;
    float distance;
    Vector geometric, smooth;
  };
  const Transform mirrorX = MakeTransform({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0});
  const Transform stretch = MakeTransform({3, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
  const Case cases[] = {
      {"identity", BoxVoxel(kUnitBox), Transform(), {-5, 0.5f, 0.5f}, {1, 0, 0}, 5, {-1, 0, 0}, {-1, 0, 0}},
      // Proxy x = 0 lands at world x = 5, the box's +x side seen from outside.
      {"mirrored", BoxVoxel(kUnitBox), mirrorX, {10, 0.5f, 0.5f}, {-1, 0, 0}, 5, {1, 0, 0}, {1, 0, 0}},
      {"mirrored, other side", BoxVoxel(kUnitBox), mirrorX, {0, 0.5f, 0.5f}, {1, 0, 0}, 4, {-1, 0, 0}, {-1, 0, 0}},
      // A face normal stays perpendicular to the face under uneven scaling.
      {"stretched top", BoxVoxel(kUnitBox), stretch, {1.5f, 0.5f, 5}, {0, 0, -1}, 4, {0, 0, 1}, {0, 0, 1}},
      {"no normals channel", noNormals, Transform(), {0.5f, 0.5f, 5}, {0, 0, -1}, 4, {0, 0, 1}, {0, 0, 1}},
      {"reversed face normals", reversed, Transform(), {0.5f, 0.5f, 5}, {0, 0, -1}, 4, {0, 0, -1}, {0, 0, 1}},
      // Side 4 is -x; its smooth normal (-0.6, 0.8, 0) scaled by 3 in x and renormalised.
      {"smooth normal through the normal matrix",
       tilted,
       stretch,
       {-5, 0.5f, 0.5f},
       {1, 0, 0},
       5,
       {-1, 0, 0},
       normalize(Vector(-0.6f, 2.4f, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyOnDisk proxy({{c.voxel}});
    ASSERT_TRUE(proxy.ok());
    Scene scene;
    scene.add(proxy.reader, c.tm);
    scene.store.prepareFrame();
    RayHit ray(c.origin, c.dir);
    ASSERT_TRUE(scene.store.intersect(ray));
    EXPECT_NEAR(ray.tmax, c.distance, 1e-4f);
    const auto* voxel = static_cast<const StaticMeshVoxelPrimitive*>(ray.primitive->ownerLink());
    ExpectNear(voxel->getGNormal(ray), c.geometric);
    ExpectNear(voxel->getSmoothNormal(ray), c.smooth);
    scene.store.endFrame();
  }
}

TEST(MeshPrimitive, VoxelsWithoutGeometryFlagGiveEmptyBoundsAndNoHits) {
  ProxyVoxelData a = BoxVoxel(kUnitBox);
  a.flags = 0;
  ProxyVoxelData b = BoxVoxel({{2, 0, 0}, {3, 1, 1}});
  b.flags = 0;
  ProxyOnDisk proxy({{a, b}});
  ASSERT_TRUE(proxy.ok());
  CountingMesh counting(proxy.reader);
  Scene scene;
  StaticMeshInterfacePrimitive& p = scene.add(counting, Transform());
  EXPECT_TRUE(p.getBBox().empty());
  EXPECT_EQ(p.getBBox().pmin.x, 1e20f);
  EXPECT_EQ(p.getBBox().pmax.x, -1e20f);
  scene.store.prepareFrame();
  for (float x : {0.5f, 2.5f}) {
    RayHit ray({x, 0.5f, 5}, {0, 0, -1});
    EXPECT_FALSE(scene.store.intersect(ray));
    EXPECT_FALSE(scene.store.occluded(ray));
  }
  EXPECT_TRUE(counting.acquired.empty());
  scene.store.endFrame();
}

// The bounds are the geometry voxels' eight corners, each taken through p * tm and
// added with Box::add, bit for bit (the sign of a zero too): for turned, mirrored,
// flattened and sheared transforms and voxel boxes that touch or straddle zero.
TEST(MeshPrimitive, BoundsAreTheCornersUnderTheTransformBitForBit) {
  const Box kVoxels[] = {{{-0.37f, -0.61f, 0.f}, {0.71f, 0.29f, 1.17f}}, {{0.f, 0.f, 0.f}, {0.f, 2.3f, 3.1f}}};
  ProxyOnDisk proxy({{BoxVoxel(kVoxels[0]), BoxVoxel(kVoxels[1])}});
  ASSERT_TRUE(proxy.ok());
  RandGenerator rng(17);
  auto entry = [&rng] { return rng.Rand01() < 0.2f ? 0.f : (rng.Rand01() - 0.5f) * 4.f; };
  Scene scene;
  int differing = 0;
  for (int t = 0; t < 2000; ++t) {
    Transform tm;
    for (Vector& row : tm.m.f) row = Vector(entry(), entry(), entry());
    tm.offs = Vector(entry(), entry(), entry()) * 100.f;
    if (t == 0) tm = Transform();
    const StaticMeshInterfacePrimitive& p = scene.add(proxy.reader, tm);
    Box expected;
    for (const Box& b : kVoxels) {
      for (int corner = 0; corner < 8; ++corner) {
        expected.add(Vector((corner & 1) ? b.pmax.x : b.pmin.x, (corner & 2) ? b.pmax.y : b.pmin.y,
                            (corner & 4) ? b.pmax.z : b.pmin.z) *
                     tm);
      }
    }
    const Box bounds = p.getBBox();
    differing += std::memcmp(&bounds, &expected, sizeof(Box)) != 0;
  }
  EXPECT_EQ(differing, 0);
}

TEST(MeshPrimitive, InstancesOfOneSourceShareEachVoxelAndGiveItBackAtFrameEnd) {
  ProxyOnDisk proxy({{BoxVoxel(kUnitBox), BoxVoxel({{2, 0, 0}, {3, 1, 1}})}});
  ASSERT_TRUE(proxy.ok());
  CountingMesh counting(proxy.reader);
  Scene scene;
  const int instanceCount = 50;
  for (int i = 0; i < instanceCount; ++i) {
    scene.add(counting, MakeTransform({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2.f * i, 0}));
  }
  scene.store.prepareFrame();
  EXPECT_TRUE(counting.acquired.empty()) << "nothing is loaded before a ray needs it";
  // Rays through both voxels of every instance, from many threads at once.
  std::atomic<int> hits{0};
  ParallelFor(instanceCount * 2, 8, [&](int i, int) {
    RayHit ray({i % 2 ? 2.5f : 0.5f, 2.f * (i / 2) + 0.5f, 5}, {0, 0, -1});
    if (scene.store.intersect(ray)) ++hits;
  });
  EXPECT_EQ(hits, instanceCount * 2);
  EXPECT_EQ(counting.acquired, (std::map<int, int>{{0, 1}, {1, 1}}));
  EXPECT_EQ(scene.store.counts().voxelsLoaded, 2u);
  EXPECT_EQ(counting.held, 2);
  EXPECT_GT(counting.added, 0u);

  scene.store.endFrame();
  EXPECT_EQ(counting.held, 0);
  // The source frees the channels it loaded and the trees the kit built over them.
  EXPECT_GT(counting.freed, counting.added);
  EXPECT_EQ(counting.freed, scene.store.counts().bytesFreed);
  EXPECT_EQ(scene.store.counts().bytesFreed, scene.store.counts().bytesLoaded);
}

TEST(MeshPrimitive, EntriesNamingOneBlockShareOneTreeBuiltOnce) {
  // Four table entries name one block: four voxels of the source, one record.
  TempProxyFile file("one_block");
  ASSERT_TRUE(WriteProxyNamingBlocks(file.path(), {BoxVoxel(kUnitBox)}, {0, 0, 0, 0}));
  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(file.c_str()), 1);
  CountingMesh counting(reader);
  Scene scene;
  const int instanceCount = 20;
  for (int i = 0; i < instanceCount; ++i) {
    scene.add(counting, MakeTransform({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2.f * i, 0}));
  }
  scene.store.prepareFrame();
  MeshVoxels* voxels = scene.store.voxelsOf(&counting);
  ASSERT_NE(voxels, nullptr);
  // Two threads for each of the four voxels, let go together: the first asks of
  // four slots meet on one record.
  const MeshVoxelTree* trees[8] = {};
  std::atomic<int> waiting{8};
  ParallelFor(8, 8, [&](int i, int) {
    --waiting;
    while (waiting.load() > 0) std::this_thread::yield();
    trees[i] = voxels->tree(i % 4);
  });
  const MeshVoxelTree* tree = trees[0];
  ASSERT_NE(tree, nullptr);
  for (const MeshVoxelTree* t : trees) EXPECT_EQ(t, tree);
  for (int i = 0; i < instanceCount; ++i) {
    RayHit ray({0.5f, 2.f * i + 0.5f, 5}, {0, 0, -1});
    EXPECT_TRUE(scene.store.intersect(ray)) << i;
  }
  {
    const VoxelHold record(&reader, 3);
    EXPECT_EQ(record->tree, tree);
    EXPECT_EQ(record->treeCounter, 4);
    // Loaded once, one tree: the bytes of one record with its tree.
    EXPECT_EQ(scene.store.counts().bytesLoaded, RecordByteSize(*record));
  }
  scene.store.endFrame();
  EXPECT_EQ(counting.held, 0);
  EXPECT_EQ(scene.store.counts().bytesFreed, scene.store.counts().bytesLoaded);
}

TEST(MeshPrimitive, OwnerChainOfAHitLeadsToTheInstanceAndItsIdentifier) {
  ProxyOnDisk proxy({{BoxVoxel(kUnitBox), BoxVoxel({{2, 0, 0}, {3, 1, 1}})}});
  ASSERT_TRUE(proxy.ok());
  Scene scene;
  StaticMeshInterfacePrimitive& first = scene.add(proxy.reader, Transform());
  StaticMeshInterfacePrimitive& second =
      scene.add(proxy.reader, MakeTransform({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 5, 0}));
  EXPECT_EQ(first.getFirstVoxelId(), -1);
  scene.store.prepareFrame();
  ASSERT_NE(first.getFirstVoxelId(), -1);
  EXPECT_NE(first.primitiveId, second.primitiveId);

  struct Case {
    float x, y;
    const StaticMeshInterfacePrimitive* instance;
    int voxel;
  };
  const Case cases[] = {{0.5f, 0.5f, &first, 0}, {2.5f, 0.5f, &first, 1}, {2.5f, 5.5f, &second, 1}};
  for (const Case& c : cases) {
    RayHit ray({c.x, c.y, 5}, {0, 0, -1});
    ASSERT_TRUE(scene.store.intersect(ray));
    const GenericPrimitive* face = ray.primitive;
    ASSERT_NE(face->ownerLink(), nullptr);
    EXPECT_EQ(face->primitiveId, ray.faceIndex);
    const GenericPrimitive* voxel = face->ownerLink();
    EXPECT_EQ(voxel->ownerLink(), c.instance);
    EXPECT_EQ(voxel->primitiveId, c.instance->getFirstVoxelId() + c.voxel);
    EXPECT_EQ(voxel->ownerLink()->ownerLink(), nullptr);
    EXPECT_EQ(face->topPrimitive()->primitiveId, c.instance->primitiveId);
  }
  // Compiling again keeps the identifiers reserved the first time.
  const int firstVoxelId = first.getFirstVoxelId();
  first.compile(scene.store);
  EXPECT_EQ(first.getFirstVoxelId(), firstVoxelId);
  scene.store.endFrame();
}

TEST(MeshPrimitive, ARecordRegisteredUnderAnOwnerLeadsToItUntilUnlinkedOrDestroyed) {
  // A record keeps no link of its own: one registered under an owner finds it aside,
  // the others none, and a record destroyed or registered again without an owner
  // leaves nothing behind.
  ProxyOnDisk proxy({{BoxVoxel(kUnitBox)}});
  ASSERT_TRUE(proxy.ok());
  VRayCore core;
  GeometryStore& store = *core.getGeometryStore();
  const StaticMeshSource source{&proxy.reader, core.getBuildContext(), nullptr};
  MeshFacePrimitive owner;
  owner.primitiveId = 77;
  StaticMeshInterfacePrimitive top, sub;
  top.init(&source, Transform());
  sub.init(&source, Transform());
  store.addStaticPrimitive(&top, nullptr, store.newPrimitiveId());
  store.addStaticPrimitive(&sub, &owner, store.newPrimitiveId());
  EXPECT_EQ(top.ownerLink(), nullptr);
  EXPECT_EQ(sub.ownerLink(), &owner);
  EXPECT_EQ(sub.topPrimitive(), &owner);
  EXPECT_EQ(top.topPrimitive(), &top);
  {
    auto passing = std::make_unique<StaticMeshInterfacePrimitive>();
    passing->setOwnerLink(&owner);
    EXPECT_EQ(passing->ownerLink(), &owner);
  }
  store.addStaticPrimitive(&sub, nullptr, store.newPrimitiveId());
  EXPECT_EQ(sub.ownerLink(), nullptr);
  // What a destroyed record had is gone: a new record at any address has no owner.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(std::make_unique<StaticMeshInterfacePrimitive>()->ownerLink(), nullptr);
  // So also for records that an arena ends together, which it may do without a walk
  // over them only while none has a link.
  RecordArena<StaticMeshInterfacePrimitive> arena;
  ASSERT_TRUE(arena.grow(3));
  arena[1].setOwnerLink(&owner);
  arena.clear();
  ASSERT_TRUE(arena.grow(3));
  EXPECT_EQ(arena[1].ownerLink(), nullptr);
  store.endFrame();
}

// A ball of rings by segments about centre, every corner on its sphere.
ProxyVoxelData BallVoxel(const Vector& centre, float radius, int rings, int segments) {
  ProxyVoxelData ball;
  const float pi = 3.14159265f;
  for (int r = 0; r <= rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const float t = pi * float(r) / float(rings), p = 2 * pi * float(s) / float(segments);
      ball.positions.push_back(centre +
                               Vector(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)) * radius);
    }
  }
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const int a = r * segments + s, b = r * segments + (s + 1) % segments;
      ball.faces.push_back({a, a + segments, b});
      ball.faces.push_back({b, a + segments, b + segments});
    }
  }
  return ball;
}

TEST(MeshPrimitive, PacketsFindTheSameHitsAsSingleRays) {
  // Both the sixteen-wide and the four-wide packet code, where the processor has both.
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide vectors" : "four-wide");
    SetWideVectorsEnabled(wide);
    // The ball's voxel is tested against its sphere before its tree, the boxes' not,
    // and its faces are enough for packets to go to it as incoherent rays.
    ProxyOnDisk proxy(
        {{BoxVoxel(kUnitBox), BoxVoxel({{0, 0, 1}, {1, 1, 2}}), BallVoxel({0.5f, 0.5f, 2.5f}, 0.5f, 24, 24)}});
    ASSERT_TRUE(proxy.ok());
    Scene scene;
    // A grid of turned, scaled boxes that overlap, so that rays pass through several;
    // each a little higher than the one before, so that no two faces tie.
    for (int i = 0; i < 400; ++i) {
      const float a = 0.37f * i, s = 0.6f + 0.05f * (i % 7);
      scene.add(proxy.reader,
                MakeTransform({std::cos(a) * s, std::sin(a) * s, 0}, {-std::sin(a) * s, std::cos(a) * s, 0}, {0, 0, s},
                              {float(i % 20) * 0.7f, float(i / 20) * 0.7f, 0.0013f * float(i)}));
    }
    scene.store.prepareFrame();
    int hits = 0;
    // A sparse grid over the whole scene, then a dense one whose packets meet one
    // instance with many lanes at once.
    for (int first = 0; first < 2 * 37 * 29; first += 13) {
      RayHit packetRays[13], singleRays[13];
      RayHit* pointers[13];
      const int count = std::min(13, 2 * 37 * 29 - first);
      for (int k = 0; k < count; ++k) {
        const int i = (first + k) % (37 * 29);
        const bool dense = first + k >= 37 * 29;
        const float step = dense ? 0.07f : 1.f;
        const Vector origin((dense ? -0.1f : -3.f) + 0.5f * step * (i % 37),
                            (dense ? 0.6f : -3.f) + 0.6f * step * (i / 37), 9.f);
        const Vector dir = normalize(Vector(0.3f, 0.2f, -1.f));
        packetRays[k].origin = singleRays[k].origin = origin;
        packetRays[k].dir = singleRays[k].dir = dir;
        pointers[k] = &packetRays[k];
      }
      scene.store.intersectPacket(pointers, count);
      for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(first + k);
        ASSERT_EQ(scene.store.intersect(singleRays[k]), packetRays[k].hit());
        if (!singleRays[k].hit()) continue;
        ++hits;
        EXPECT_NEAR(packetRays[k].tmax, singleRays[k].tmax, 1e-4f);
        EXPECT_EQ(packetRays[k].primitive->topPrimitive(), singleRays[k].primitive->topPrimitive());
        EXPECT_EQ(packetRays[k].voxelHit.voxelIndex, singleRays[k].voxelHit.voxelIndex);
        EXPECT_EQ(packetRays[k].faceIndex, singleRays[k].faceIndex);
      }
    }
    EXPECT_GT(hits, 300);
    scene.store.endFrame();
  }
  SetWideVectorsEnabled(true);
}

// A packet meets an instance of a one-ball source at its sphere in world space first;
// under stretched, sheared, mirrored, tiny and huge transforms that test may drop no
// packet with a ray that hits. Each packet aims at one spot of one ball, grazing or
// straight on, so that all its rays miss or hit together.
TEST(MeshPrimitive, PacketsThroughStretchedAndShearedBallsFindWhatSingleRaysFind) {
  struct Case {
    const char* name;
    Transform tm;
  };
  const Case kCases[] = {
      {"sheared", MakeTransform({1, 0, 0}, {0.9f, 0.44f, 0}, {0, 0, 1}, {0, 0, 0})},
      {"stretched", MakeTransform({3, 0, 0}, {0, 0.3f, 0}, {0, 0, 1}, {10, 0, 0})},
      {"sheared every way", MakeTransform({1, 0.8f, 0}, {0.8f, 1, 0.3f}, {0, 0.3f, 0.5f}, {20, 0, 0})},
      {"mirrored and turned", MakeTransform({0, -1, 0}, {-1, 0, 0}, {0, 0, 2}, {30, 0, 0})},
      {"tiny", MakeTransform({1e-3f, 0, 0}, {0, 2e-3f, 0}, {0, 0, 1e-3f}, {40, 0, 0})},
      {"huge", MakeTransform({1e3f, 0, 0}, {0, 1e3f, 5e2f}, {0, 0, 1e3f}, {0, 5e3f, 0})},
  };
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide vectors" : "four-wide");
    SetWideVectorsEnabled(wide);
    ProxyOnDisk proxy({{BallVoxel({0, 0, 0}, 1.f, 24, 24)}});
    ASSERT_TRUE(proxy.ok());
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      Scene scene;
      scene.add(proxy.reader, c.tm);
      scene.store.prepareFrame();
      RandGenerator rng(5);
      auto unit = [&] { return normalize(Vector(rng.Rand01() - 0.5f, rng.Rand01() - 0.5f, rng.Rand01() - 0.5f)); };
      const float size = std::sqrt(dot(c.tm.m.f[0], c.tm.m.f[0]));
      int hits = 0, misses = 0;
      for (int packet = 0; packet < 300; ++packet) {
        // A spot just inside or outside the ball, in the ball's space, and rays to it
        // from one side, each a little apart.
        const Vector spot = unit() * (0.9f + 0.2f * rng.Rand01()) * c.tm;
        const Vector dir = unit();
        const Vector across = normalize(cross(dir, unit()));
        constexpr int kRays = 24;  // more than sixteen: the wide packets' two halves
        RayHit packetRays[kRays], singleRays[kRays];
        RayHit* pointers[kRays];
        for (int k = 0; k < kRays; ++k) {
          const Vector target = spot + across * (size * 0.01f * float(k - kRays / 2));
          packetRays[k].origin = singleRays[k].origin = target - dir * (size * 5.f);
          packetRays[k].dir = singleRays[k].dir = dir;
          pointers[k] = &packetRays[k];
          // Single rays first, so that the ball's voxel is loaded before the packet meets it.
          scene.store.intersect(singleRays[k]);
        }
        scene.store.intersectPacket(pointers, kRays);
        for (int k = 0; k < kRays; ++k) {
          SCOPED_TRACE(packet * kRays + k);
          ASSERT_EQ(packetRays[k].hit(), singleRays[k].hit());
          if (!singleRays[k].hit()) {
            ++misses;
            continue;
          }
          ++hits;
          EXPECT_EQ(packetRays[k].faceIndex, singleRays[k].faceIndex);
        }
      }
      EXPECT_GT(hits, 500);
      EXPECT_GT(misses, 500);
      scene.store.endFrame();
    }
  }
  SetWideVectorsEnabled(true);
}

// The sphere tested before a voxel's tree drops only rays that miss the tree: rays
// at random, rays grazing its corners and rays whose interval ends at the surface,
// from near and far; and it drops some, the ones through the box's corners.
TEST(MeshPrimitive, ASphereBeforeTheTreeDropsOnlyRaysThatMissIt) {
  VRayCore core;
  const Vector centre(2, 3, 4);
  const ProxyVoxelData ballData = BallVoxel(centre, 1.f, 12, 16);
  ProxyRecord ball(ballData);
  const auto tree = MeshVoxelTree::Build(core.device(), *ball.get());
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(tree->sphereCulls());
  for (const Box& b : {kUnitBox, Box{{0, 0, 0}, {0.1f, 0.1f, 3}}}) {
    const ProxyVoxelData data = BoxVoxel(b);
    ProxyRecord record(data);
    const auto boxTree = MeshVoxelTree::Build(core.device(), *record.get());
    ASSERT_NE(boxTree, nullptr);
    EXPECT_FALSE(boxTree->sphereCulls());  // its sphere holds more than its box
  }
  auto mayHit = [&](const Vector& o, const Vector& d, float tmin, float tmax) {
    using L = Lanes4;
    return (tree->sphereLanes(L::Broadcast(o.x), L::Broadcast(o.y), L::Broadcast(o.z), L::Broadcast(d.x),
                              L::Broadcast(d.y), L::Broadcast(d.z), L::Broadcast(tmin), L::Broadcast(tmax)) &
            1u) != 0;
  };
  auto hits = [&](const Vector& o, const Vector& d, float tmin, float tmax) {
    RTCRayHit rh;
    rh.ray = EmbreeRay(o, d, tmin, tmax);
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(tree->scene(), &context, &rh);
    return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
  };
  RandGenerator rng(17);
  auto unit = [&] { return normalize(Vector(rng.Rand01() - 0.5f, rng.Rand01() - 0.5f, rng.Rand01() - 0.5f)); };
  int hitCount = 0, dropped = 0;
  for (int i = 0; i < 20000; ++i) {
    SCOPED_TRACE(i);
    Vector o, d;
    float tmin = 0.f, tmax = INFINITY;
    const Vector corner = ballData.positions[size_t(i) % ballData.positions.size()];
    switch (i % 4) {
      case 0:  // from anywhere within a few radii, anywhere
        o = centre + unit() * (4.f * rng.Rand01());
        d = unit() * (0.1f + 10.f * rng.Rand01());
        break;
      case 1:  // through a corner, nearly along the surface
        d = normalize(cross(corner - centre, unit()));
        o = corner - d * (0.5f + 50.f * rng.Rand01()) + unit() * 1e-5f;
        break;
      case 2: {  // from far away and very far away, through the box
        d = unit();
        o = centre - d * (i % 8 == 2 ? 900.f : 9e5f) + unit() * (1.6f * rng.Rand01());
        break;
      }
      default:  // an interval that ends at the surface it aims at, or starts there
        o = centre + unit() * 3.f;
        d = normalize(corner - o);
        tmin = rng.Rand01() < 0.5f ? 0.f : (corner - o).length() * (1.f - 1e-6f);
        tmax = (corner - o).length() * (1.f + 1e-6f);
        break;
    }
    const bool may = mayHit(o, d, tmin, tmax), hit = hits(o, d, tmin, tmax);
    if (hit) {
      ++hitCount;
      EXPECT_TRUE(may);
    }
    // Through the box's corners, past the sphere: never a hit.
    const Vector side = o + d * (dot(centre - o, d) / dot(d, d)) - centre;
    if (!may && side.length() < 1.6f) ++dropped;
  }
  EXPECT_GT(hitCount, 5000);
  EXPECT_GT(dropped, 500);
}

// Nothing beyond the coordinates Embree can take reaches it: such instances and
// voxels are left out of the frame, never hit, and counted.
TEST(MeshPrimitive, CoordinatesBeyondWhatCanBeTracedAreLeftOutAndCounted) {
  ProxyOnDisk proxy({{BoxVoxel(kUnitBox)}});
  ASSERT_TRUE(proxy.ok());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Transform tm;
    bool traceable;
  };
  const Case kCases[] = {
      {"moved and scaled within the bounds", MakeTransform({1e4f, 0, 0}, {0, 1e4f, 0}, {0, 0, 1e4f}, {1e7f, 0, 0}),
       true},
      {"singular (never hit, not beyond a bound)", MakeTransform({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}), true},
      {"moved beyond the bound", MakeTransform({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2e9f, 0, 0}), false},
      {"grown beyond the bound", MakeTransform({2e9f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), false},
      {"shrunk beyond the inverse bound", MakeTransform({1e-9f, 0, 0}, {0, 1e-9f, 0}, {0, 0, 1e-9f}, {0, 0, 0}), false},
      {"not a number", MakeTransform({nan, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    StaticMeshInterfacePrimitive& p = scene.add(proxy.reader, c.tm);
    EXPECT_EQ(p.traceableTransform(), c.traceable);
    if (!c.traceable) {
      EXPECT_TRUE(p.getBBox().empty());
    }
    scene.store.prepareFrame();
    EXPECT_EQ(scene.store.untraceableInstances(), c.traceable ? 0u : 1u);
    scene.store.endFrame();
  }

  // Voxels: a box that a flipped byte made huge, and positions far outside their box.
  ProxyVoxelData hugeBox = BoxVoxel({{2, 0, 0}, {3, 1, 1}});
  hugeBox.box = Box{{-3e38f, 0, 0}, {3e38f, 1, 1}};
  ProxyVoxelData farPositions = BoxVoxel({{0, 0, 5e9f}, {1, 1, 6e9f}});
  farPositions.box = Box{{0, 0, 4}, {1, 1, 5}};
  ProxyOnDisk damaged({{BoxVoxel(kUnitBox), hugeBox, farPositions}});
  ASSERT_TRUE(damaged.ok());
  Scene scene;
  StaticMeshInterfacePrimitive& p = scene.add(damaged.reader, Transform());
  const Box bounds = p.getBBox();  // the good voxels only
  EXPECT_EQ(bounds.pmin.x, 0.f);
  EXPECT_EQ(bounds.pmax.x, 1.f);
  EXPECT_EQ(bounds.pmax.z, 5.f);
  scene.store.prepareFrame();
  RayHit good({0.5f, 0.5f, 3.f}, {0, 0, -1});
  EXPECT_TRUE(scene.store.intersect(good));
  RayHit intoFar({0.5f, 0.5f, 4.5f}, {0, 0, 1});  // enters the third voxel's box
  EXPECT_FALSE(scene.store.intersect(intoFar));
  EXPECT_EQ(scene.store.counts().voxelsUntraceable, 2u);
  EXPECT_EQ(scene.store.untraceableInstances(), 0u);
  scene.store.endFrame();
}

// A primitive that reserves its identifiers in compile itself, on the store's thread.
class SelfCompiling final : public WithOwner<StaticPrimitive> {
 public:
  void compile(GeometryStore& store) override { firstId = store.reserveIds(4); }
  Box getBBox() const override { return kUnitBox; }
  bool intersect(const Vector&, const Vector&, float, float&, TraceContext&) const override { return false; }
  bool occluded(const Vector&, const Vector&, float, float, TraceContext&) const override { return false; }
  void fillHitRecord(const RayHit&, HitRecord&) const override {}
  int firstId = -1;
};

TEST(MeshPrimitive, IdentifiersAreReservedInTheFramesOrderWhereverPrimitivesCompile) {
  // Records of two sources (two voxels, three voxels) compiled on several threads,
  // with primitives that compile themselves among them or none, over more primitives
  // than one thread's share: every run of identifiers where one after another would
  // put it.
  ProxyOnDisk two({{BoxVoxel(kUnitBox), BoxVoxel({{2, 0, 0}, {3, 1, 1}})}});
  ProxyOnDisk three({{BoxVoxel(kUnitBox), BoxVoxel({{2, 0, 0}, {3, 1, 1}}), BoxVoxel({{4, 0, 0}, {5, 1, 1}})}});
  ASSERT_TRUE(two.ok() && three.ok());
  for (const int selfEvery : {997, 0}) {
    SCOPED_TRACE(selfEvery);
    auto isSelf = [selfEvery](int i) { return selfEvery > 0 && i % selfEvery == 5; };
    Scene scene;
    std::vector<std::unique_ptr<SelfCompiling>> selves;
    std::vector<int> expected;
    constexpr int kCount = 50000;
    for (int i = 0; i < kCount; ++i) {
      if (isSelf(i)) {
        selves.push_back(std::make_unique<SelfCompiling>());
        scene.store.addStaticPrimitive(selves.back().get(), nullptr, scene.store.newPrimitiveId());
      } else {
        const float x = float(i % 100);
        scene.add(i % 3 == 0 ? three.reader : two.reader, MakeTransform({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0, 0}));
      }
    }
    int next = kCount;  // the primitives' own identifiers come first
    size_t record = 0, self = 0;
    for (int i = 0; i < kCount; ++i) {
      expected.push_back(next);
      next += isSelf(i) ? 4 : (i % 3 == 0 ? 3 : 2);
    }
    scene.store.prepareFrame();
    for (int i = 0; i < kCount; ++i) {
      const int got = isSelf(i) ? selves[self++]->firstId : scene.primitives[record++]->getFirstVoxelId();
      ASSERT_EQ(got, expected[size_t(i)]) << i;
    }
    EXPECT_EQ(scene.store.reserveIds(0), next);
    EXPECT_NE(scene.store.voxelsOf(&two.reader), nullptr);
    EXPECT_NE(scene.store.voxelsOf(&three.reader), nullptr);
    scene.store.endFrame();
  }
}

TEST(MeshPrimitive, SingularTransformAndEmptyStoreAreNeverHit) {
  ProxyOnDisk proxy({{BoxVoxel(kUnitBox)}});
  ASSERT_TRUE(proxy.ok());
  Scene scene;
  RayHit before({0.5f, 0.5f, 5}, {0, 0, -1});
  EXPECT_FALSE(scene.store.intersect(before));
  scene.store.prepareFrame();
  EXPECT_FALSE(scene.store.intersect(before));
  scene.store.endFrame();
  scene.add(proxy.reader, MakeTransform({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}));
  scene.store.prepareFrame();
  RayHit ray({0.5f, 0.5f, 5}, {0, 0, -1});
  EXPECT_FALSE(scene.store.intersect(ray));
  scene.store.endFrame();
}

}  // namespace
