// The scatter object in the renderer: the render and frame brackets, the full
// count placed as one primitive per instance over its sample's proxy mesh, the
// proxy frame of each sample, and what the sample shader answers for a hit.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "host/interface.h"
#include "host/std_maps.h"
#include "meshfile/def_mesh_file.h"
#include "render/pelagon_instance.h"
#include "render/pelagon_shader.h"
#include "renderer/host_convert.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_context.h"
#include "renderer/vray_core.h"
#include "scatter/placement.h"
#include "scatter/proxy_mesh_hold.h"
#include "support/proxy_fixture.h"

using namespace VUtils;

namespace {

// The records of an instance that were registered with the renderer, first made first
// (a candidate dropped for a transform that is not finite keeps an unregistered one).
std::vector<StaticMeshInterfacePrimitive*> Registered(const PelagonInstance& instance) {
  std::vector<StaticMeshInterfacePrimitive*> list;
  for (size_t i = 0; i < instance.primitives.size(); ++i) {
    const StaticMeshInterfacePrimitive& p = instance.primitives[i];
    if (p.primitiveId >= 0) list.push_back(const_cast<StaticMeshInterfacePrimitive*>(&p));
  }
  return list;
}

// A square of side 10 around the origin at z = 0, two faces, map channel 1.
TriObject* GroundSquare() {
  auto* tri = CreateNewTriObject();
  Mesh& m = tri->GetMesh();
  m.setNumVerts(4);
  m.setVert(0, -5, -5, 0);
  m.setVert(1, 5, -5, 0);
  m.setVert(2, 5, 5, 0);
  m.setVert(3, -5, 5, 0);
  m.setNumFaces(2);
  m.faces[0].setVerts(0, 1, 2);
  m.faces[1].setVerts(0, 2, 3);
  return tri;
}

// A unit box in each of frameCount frames, each frame's one unit higher than the last's.
std::vector<ProxyFrameData> RisingBoxFrames(int frameCount) {
  std::vector<ProxyFrameData> frames;
  for (int f = 0; f < frameCount; ++f) {
    frames.push_back({BoxVoxel({{-0.5f, -0.5f, float(f)}, {0.5f, 0.5f, float(f) + 1}})});
  }
  return frames;
}

// A map that fails (as an allocation would) from its n-th evaluation on; white before.
class FailingMap : public Texmap {
 public:
  explicit FailingMap(int failingEvaluation) : failingEvaluation_(failingEvaluation) {}
  AColor EvalColor(ShadeContext&) override {
    if (++evaluations >= failingEvaluation_) throw std::bad_alloc();
    return AColor(1, 1, 1);
  }
  int evaluations = 0;

 private:
  int failingEvaluation_;
};

class PelagonRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ip->ResetScene();
    // A unit box standing on its pivot; face info 100 + face index.
    ASSERT_TRUE(WriteProxyFile(proxy.path(), {{BoxVoxel({{-0.5f, -0.5f, 0.f}, {0.5f, 0.5f, 1.f}}, 100)}}));
    surface = ip->CreateObjectNode(GroundSquare());
    object = new Pelagon;
    std::snprintf(object->proxyFile, sizeof(object->proxyFile), "%s", proxy.c_str());
    object->surfaceNodeHandle = surface->GetHandle();
    object->count = 40;
    node = ip->CreateObjectNode(object);
    CameraSettings camera;
    camera.position = {0, 0, 30};
    camera.target = {0, 0, 0};
    camera.up = {0, 1, 0};
    core.setCamera(camera, 16, 16);
  }
  void TearDown() override {
    EndRender();
    ip->ResetScene();
  }
  // Ends the render that Begin started, if any.
  void EndRender() {
    if (instance) {
      instance->frameEnd(&core);  // a second frameEnd after a test's own finds nothing left
      instance->renderEnd(&core);
      object->destroyInstance(instance);
      instance = nullptr;
    }
    core.endFrame();
  }

  PelagonInstance* Begin(TimeValue t = 0) {
    auto* face = static_cast<VRenderObject*>(object->GetInterface(kRenderObjectInterfaceId));
    EXPECT_EQ(face, static_cast<VRenderObject*>(object));
    EXPECT_EQ(face->init(ObjectState(object), node, &core), 1);
    instance = static_cast<PelagonInstance*>(face->createInstance(node, &core, 7));
    EXPECT_NE(instance, nullptr);
    EXPECT_EQ(instance->scatterObject, object);
    instance->renderBegin(t, &core);
    instance->frameBegin(t, &core);
    instance->buildFrameGeometry(&core);
    return instance;
  }

  std::vector<StaticMeshInterfacePrimitive*> Primitives() const { return Registered(*instance); }

  Interface* ip = GetCOREInterface();
  TempProxyFile proxy{"render"};
  INode* surface = nullptr;
  INode* node = nullptr;
  Pelagon* object = nullptr;
  PelagonInstance* instance = nullptr;
  VRayCore core;
};

TEST_F(PelagonRenderTest, EveryAcceptedCandidateBecomesOnePrimitiveBoundToADrawnSample) {
  object->samples = 3;
  object->rotateZ = 180;
  object->scaleTo = 50;
  object->previewCount = 5;  // the render places count, not previewCount
  Begin();
  ASSERT_EQ(instance->proxiesReady, 1);
  ASSERT_EQ(instance->sampleCount, 3);

  // The same loop run directly, drawing the sample after each accepted candidate.
  Mesh surfaceMesh;
  ASSERT_TRUE(GetSurfaceMesh(*object, 0, surfaceMesh));
  struct Expected {
    Matrix3 tm;
    int sample;
  };
  std::vector<Expected> expected;
  RunPlacement(PrepareSurface(surfaceMesh), SettingsOf(*object), PlacementProxyBox(*object->proxyMeshes[0]),
               object->count, [&](const Matrix3& tm, const Point3&, RandGenerator& rng) {
                 expected.push_back({tm, static_cast<int>(rng.Rand01() * 3)});
               });
  const auto primitives = Primitives();
  ASSERT_EQ(primitives.size(), expected.size());
  ASSERT_EQ(expected.size(), 40u);
  std::vector<int> used(3, 0);
  int lastId = -1;
  for (size_t i = 0; i < primitives.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ToMatrix3(primitives[i]->getTransform()), expected[i].tm);
    EXPECT_EQ(primitives[i]->getMeshSource(), object->proxyMeshes[expected[i].sample]);
    EXPECT_EQ(primitives[i]->getGeometryOwner(),
              static_cast<GeometryGenerator*>(instance->sampleShaders[expected[i].sample]));
    EXPECT_EQ(primitives[i]->primitiveId, lastId + 1);  // fresh, one after another in the order accepted
    lastId = primitives[i]->primitiveId;
    ++used[expected[i].sample];
  }
  for (int n : used) EXPECT_GT(n, 0);
  EXPECT_EQ(core.getGeometryStore()->primitiveCount(), 40u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(instance->sampleShaders[i]->reader, object->proxyMeshes[i]);
  // A viewport placement during the render keeps the render's proxy meshes.
  DefMeshFile* const held = object->proxyMeshes[0];
  EXPECT_EQ(object->proxyMeshUsers, 1);
  object->previewCount = 3;
  object->ObjectValidity(0);
  EXPECT_EQ(object->proxyMeshes[0], held);
  EXPECT_TRUE(object->placed);
  core.endFrame();
  instance->frameEnd(&core);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(instance->sampleShaders[i], nullptr);
  // The frame's records go with its shaders; their memory stays for the next frame's.
  EXPECT_EQ(instance->primitives.size(), 0u);
  EXPECT_GE(instance->primitives.capacity(), 40u);
  instance->renderEnd(&core);
  EXPECT_EQ(instance->primitives.capacity(), 0u);
  EXPECT_EQ(object->proxyMeshUsers, 0);
}

TEST_F(PelagonRenderTest, AnInstanceThatEndsWithoutRenderEndGivesBackItsHoldOnTheProxyMeshes) {
  auto* face = static_cast<VRenderObject*>(object->GetInterface(kRenderObjectInterfaceId));
  ASSERT_EQ(face->init(ObjectState(object), node, &core), 1);
  VRenderInstance* stopped = face->createInstance(node, &core, 0);
  VRenderInstance* finished = face->createInstance(node, &core, 1);
  ASSERT_TRUE(stopped && finished);
  stopped->renderBegin(0, &core);
  stopped->renderBegin(0, &core);  // one render, one hold
  finished->renderBegin(0, &core);
  EXPECT_EQ(object->proxyMeshUsers, 2);
  object->destroyInstance(stopped);  // the render stopped before renderEnd
  EXPECT_EQ(object->proxyMeshUsers, 1);
  finished->renderEnd(&core);
  finished->renderEnd(&core);
  EXPECT_EQ(object->proxyMeshUsers, 0);
  object->destroyInstance(finished);
  EXPECT_EQ(object->proxyMeshUsers, 0);

  // The hold itself: a moved hold is counted once and given back once.
  ProxyMeshHold first(*object);
  ProxyMeshHold moved(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_TRUE(moved);
  EXPECT_EQ(object->proxyMeshUsers, 1);
  ProxyMeshHold other(*object);
  EXPECT_EQ(object->proxyMeshUsers, 2);
  other = std::move(moved);  // gives back its own claim, takes over the moved one
  EXPECT_EQ(object->proxyMeshUsers, 1);
  first.reset();
  EXPECT_EQ(object->proxyMeshUsers, 1);
  other.reset();
  EXPECT_EQ(object->proxyMeshUsers, 0);
}

TEST_F(PelagonRenderTest, AnExceptionInsideStopsAtTheEntryPointWithItsFailureValue) {
  // A white count mask keeps every candidate until it fails at the eleventh.
  FailingMap mask(11);
  object->countMask = &mask;
  Begin();  // no exception leaves frameBegin or buildFrameGeometry
  ASSERT_EQ(instance->proxiesReady, 1);
  EXPECT_EQ(Primitives().size(), 10u);  // the frame keeps the instances placed so far
  EXPECT_EQ(core.getGeometryStore()->primitiveCount(), 10u);

  // The viewport placement: no instances rather than some.
  mask.evaluations = 0;
  object->previewCount = 40;
  object->placed = FALSE;
  EXPECT_EQ(object->ObjectValidity(5).Start(), 5);
  EXPECT_EQ(object->instanceList, nullptr);
  EXPECT_GE(mask.evaluations, 11);
  object->countMask = nullptr;
}

TEST_F(PelagonRenderTest, ACandidateDroppedForAZeroScaleStillSpendsItsSampleDraw) {
  // Map channel 1 with u = x / 5: a gradient scale mask is 0 on the left half.
  Mesh& ground = static_cast<TriObject*>(surface->GetObjectRef())->GetMesh();
  ground.setMapSupport(1);
  ground.setNumMapVerts(1, 4);
  for (int v = 0; v < 4; ++v) ground.mapVerts(1)[v] = UVVert(ground.verts[v].x / 5, 0.f, 0.f);
  for (int f = 0; f < 2; ++f) {
    for (int k = 0; k < 3; ++k) ground.mapFaces(1)[f].t[k] = ground.faces[f].v[k];
  }
  auto* ramp = new GradientMap;
  ip->AddSceneMtl(ramp);
  object->scaleMask = ramp;
  object->moveXTo = 1;
  object->samples = 4;
  object->count = 60;
  Begin();

  Mesh surfaceMesh;
  ASSERT_TRUE(GetSurfaceMesh(*object, 0, surfaceMesh));
  std::vector<std::pair<Matrix3, int>> expected;
  int dropped = 0;
  RunPlacement(
      PrepareSurface(surfaceMesh), SettingsOf(*object), PlacementProxyBox(*object->proxyMeshes[0]), object->count,
      [&](const Matrix3& tm, const Point3&, RandGenerator& rng) {
        expected.push_back({tm, static_cast<int>(rng.Rand01() * 4)});
      },
      [&](RandGenerator& rng) {
        ++dropped;
        rng.Rand01();
      });
  ASSERT_GT(dropped, 0);
  const auto primitives = Primitives();
  ASSERT_EQ(primitives.size(), expected.size());
  ASSERT_GT(expected.size(), 0u);
  for (size_t i = 0; i < primitives.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ToMatrix3(primitives[i]->getTransform()), expected[i].first);
    EXPECT_EQ(primitives[i]->getMeshSource(), object->proxyMeshes[expected[i].second]);
    // The dropped candidates take no identifiers: the kept ones follow one another.
    EXPECT_EQ(primitives[i]->primitiveId, static_cast<int>(i));
  }
}

TEST_F(PelagonRenderTest, NothingIsMadeWithoutProxyOrSurfaceOrCount) {
  struct Case {
    const char* name;
    void (*change)(Pelagon&);
  };
  const Case kCases[] = {
      {"missing proxy file", [](Pelagon& p) { std::snprintf(p.proxyFile, sizeof(p.proxyFile), "no/such.vrmesh"); }},
      {"no surface", [](Pelagon& p) { p.surfaceNodeHandle = 0; }},
      {"count 0", [](Pelagon& p) { p.count = 0; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string savedProxy = object->proxyFile;
    const ULONG savedSurface = object->surfaceNodeHandle;
    const int savedCount = object->count;
    c.change(*object);
    Begin();
    EXPECT_EQ(instance->primitives.size(), 0u);
    EXPECT_EQ(core.getGeometryStore()->primitiveCount(), 0u);
    EXPECT_EQ(instance->sampleCount, 1);  // the shaders are made all the same
    instance->frameEnd(&core);
    instance->renderEnd(&core);
    object->destroyInstance(instance);
    instance = nullptr;
    core.endFrame();
    std::snprintf(object->proxyFile, sizeof(object->proxyFile), "%s", savedProxy.c_str());
    object->surfaceNodeHandle = savedSurface;
    object->count = savedCount;
  }
}

TEST_F(PelagonRenderTest, AHitIsShadedThroughTheSampleShaderAndTheScatterNodesSpace) {
  object->count = 2;  // one on each of the two equal faces
  Matrix3 nodeTm = RotateXMatrix(std::numbers::pi_v<float> / 2);
  nodeTm.SetTrans({3, 0, 0});
  node->SetNodeTM(0, nodeTm);
  Begin();
  const auto primitives = Primitives();
  ASSERT_EQ(primitives.size(), 2u);
  core.prepareFrame();
  // Straight down onto the top of the first box (its pivot stands on the ground).
  const Vector pivot = primitives[0]->getTransform().offs;
  RayHit ray(pivot + Vector(0.1f, 0.2f, 5.f), Vector(0, 0, -1));
  ASSERT_TRUE(core.getGeometryStore()->intersect(ray));
  EXPECT_NEAR(ray.tmax, 4.f, 1e-4f);
  VRayContext rc;
  rc.core = &core;
  primitives[0]->fillHitRecord(ray, rc.hitRecord);
  HitRecord& hit = rc.hitRecord;
  EXPECT_EQ(hit.primitive->topPrimitive(), primitives[0]);
  EXPECT_EQ(hit.shadeable, static_cast<Shadeable*>(instance));
  auto* shader = instance->sampleShaders[0];
  EXPECT_EQ(hit.shadeInstance, static_cast<ShadeInstance*>(shader));
  EXPECT_EQ(hit.shadeData, static_cast<ShadeData*>(shader));
  EXPECT_EQ(hit.surfaceProperties, &instance->surfaceProperties);
  EXPECT_NEAR(hit.point.z, 1.f, 1e-4f);
  EXPECT_NEAR(hit.geometricNormal.z, 1.f, 1e-4f);

  // Face information and mapping come from the proxy's own channels.
  EXPECT_EQ(shader->faceInfoValue(rc), 100 + hit.faceIndex);
  float uvw[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(shader->faceMapVertices(uvw, 1, rc), 1);
  EXPECT_EQ(uvw[0], 0.f);
  EXPECT_EQ(uvw[3], 1.f);
  float untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(shader->faceMapVertices(untouched, 2, rc), 0);
  EXPECT_EQ(untouched[0], 7.f);
  // Those read the hit voxel's record, which the frame holds; a hit without it asks
  // the reader for the voxel, with the same answers.
  ASSERT_NE(hit.voxelRecord, nullptr);
  hit.voxelRecord = nullptr;
  EXPECT_EQ(shader->faceInfoValue(rc), 100 + hit.faceIndex);
  float asked[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(shader->faceMapVertices(asked, 1, rc), 1);
  EXPECT_EQ(asked[3], 1.f);

  // The mapping normal and object space are the scatter node's.
  const Vector z = shader->getUVWnormal(rc, 1);
  EXPECT_NEAR(z.x, 0.f, 1e-6f);
  EXPECT_NEAR(z.y, -1.f, 1e-6f);
  EXPECT_NEAR(z.z, 0.f, 1e-6f);
  const Vector local = shader->worldToObjectPoint(rc, Vector(3, 0, 1));
  EXPECT_NEAR(local.y, 1.f, 1e-5f);
  const Vector back = shader->objectToWorldPoint(rc, local);
  EXPECT_NEAR(back.x, 3.f, 1e-5f);
  EXPECT_NEAR(back.z, 1.f, 1e-5f);
  EXPECT_EQ(shader->newInterface(kShadeInstanceInterfaceId),
            static_cast<PluginInterface*>(static_cast<ShadeInstance*>(shader)));
  auto* indices = dynamic_cast<ShadeDataIndices*>(shader->newInterface(kShadeDataInterfaceId));
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(indices->getRenderIndex(rc), 7);
  EXPECT_EQ(shader->newInterface(0x12345678), nullptr);
}

// Which partner of a hit answers which renderer id, and with which of its faces.
TEST_F(PelagonRenderTest, EachShadingPartnerAnswersTheIdsOfItsFaces) {
  Begin();
  PelagonShader* shader = instance->sampleShaders[0];
  ASSERT_NE(shader, nullptr);
  PluginInterface* shaderSpace = static_cast<ShadeInstance*>(shader);
  PluginInterface* instanceSpace = static_cast<ShadeInstance*>(instance);
  PluginInterface* surface = &instance->surfaceProperties;
  struct Case {
    const char* name;
    PluginBase* partner;
    InterfaceID id;
    PluginInterface* expected;
  };
  const Case kCases[] = {
      {"shader, shade instance", static_cast<DefaultShadeData*>(shader), kShadeInstanceInterfaceId, shaderSpace},
      {"shader, object space", static_cast<DefaultShadeData*>(shader), kObjectShadeInstanceInterfaceId, shaderSpace},
      {"shader, surface properties", static_cast<DefaultShadeData*>(shader), kSurfacePropertiesInterfaceId, surface},
      {"shader, other", static_cast<DefaultShadeData*>(shader), 0x12345678, nullptr},
      {"instance, shade instance", static_cast<Shadeable*>(instance), kShadeInstanceInterfaceId, instanceSpace},
      {"instance, object space", static_cast<Shadeable*>(instance), kObjectShadeInstanceInterfaceId, instanceSpace},
      {"instance, surface properties", static_cast<Shadeable*>(instance), kSurfacePropertiesInterfaceId, surface},
      {"instance, shade data", static_cast<Shadeable*>(instance), kShadeDataInterfaceId, nullptr},
      {"instance, other", static_cast<Shadeable*>(instance), 0x12345678, nullptr},
      // The faces answer alike through each of their bases.
      {"instance through its node space", static_cast<ShadeInstance*>(instance), kSurfacePropertiesInterfaceId,
       surface},
      {"shader through its geometry face", static_cast<GeometryGenerator*>(shader), kShadeDataInterfaceId,
       shader->newInterface(kShadeDataInterfaceId)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.partner->newInterface(c.id), c.expected);
  }

  // The scanline queries of a node without faces of its own.
  EXPECT_EQ(instance->MeshValidity().Start(), TIME_NegInfinity);
  EXPECT_EQ(instance->MeshValidity().End(), TIME_PosInfinity);
  EXPECT_EQ(instance->GetFaceNormal(3), Point3(0.f, 0.f, 1.f));
  EXPECT_EQ(instance->GetFaceVertNormal(3, 1), Point3(0.f, 0.f, 1.f));
  EXPECT_EQ(instance->GetCamVert(3), Point3(0.f, 0.f, 0.f));
  EXPECT_EQ(instance->GetFaceClipFlags(3), 0);
}

TEST_F(PelagonRenderTest, RenderingTheSceneLoadsEachVoxelOncePerSampleAndGivesItBack) {
  object->count = 2000;
  object->samples = 2;
  std::vector<INode*> nodes;
  for (const auto& n : ip->Nodes()) nodes.push_back(n.get());
  RenderSettings settings;
  settings.width = 32;
  settings.height = 32;
  settings.spp = 1;
  int frames = 0;
  core.render(nodes, {0, 160}, settings, [&](int, const Image&) {
    ++frames;
    return true;
  });
  EXPECT_EQ(frames, 2);
  const RenderStats& stats = core.stats();
  EXPECT_EQ(stats.primitives, 2u * 2000u + 2u);  // and the ground, once a frame
  // One voxel per sample per frame at most, however many instances share it.
  EXPECT_LE(stats.voxelsLoaded, 2u * 2u + 2u);
  EXPECT_GT(stats.voxelsLoaded, 0u);
  EXPECT_EQ(stats.bytesLoaded, stats.bytesFreed);
}

// A render of several frames gives each frame the image that a render of that frame
// alone gives, though every frame's records are made in the memory of the last's.
TEST_F(PelagonRenderTest, FramesRenderedTogetherEqualEachFrameRenderedAlone) {
  // The box rises from frame to frame, so that the frames differ.
  ASSERT_TRUE(WriteProxyFile(proxy.path(), RisingBoxFrames(3)));
  object->count = 300;
  object->samples = 2;
  object->loopMode = 0;
  object->rotateZ = 180;
  std::vector<INode*> nodes;
  for (const auto& n : ip->Nodes()) nodes.push_back(n.get());
  RenderSettings settings;
  settings.width = settings.height = 24;
  settings.spp = 1;
  const std::vector<TimeValue> times = {0, GetTicksPerFrame(), 2 * GetTicksPerFrame()};
  auto renderFrames = [&](const std::vector<TimeValue>& frameTimes) {
    std::vector<std::vector<Color>> images;
    VRayCore renderCore;
    CameraSettings camera;
    camera.position = {0, 0, 30};
    camera.up = {0, 1, 0};
    renderCore.setCamera(camera, settings.width, settings.height);
    renderCore.render(nodes, frameTimes, settings, [&](int, const Image& image) {
      images.push_back(image.pixels);
      return true;
    });
    EXPECT_EQ(renderCore.stats().instances, frameTimes.size() * 300u);
    return images;
  };
  const std::vector<std::vector<Color>> together = renderFrames(times);
  ASSERT_EQ(together.size(), 3u);
  EXPECT_NE(together[0], together[1]);
  EXPECT_NE(together[1], together[2]);
  for (size_t f = 0; f < times.size(); ++f) {
    SCOPED_TRACE(f);
    const std::vector<std::vector<Color>> alone = renderFrames({times[f]});
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0], together[f]);
  }
}

// The newest `count` primitives of an instance (its latest frame), first made first.
std::vector<Matrix3> LatestFrame(const PelagonInstance& instance, size_t count) {
  const std::vector<StaticMeshInterfacePrimitive*> all = Registered(instance);
  std::vector<Matrix3> tms;
  for (size_t i = all.size() - std::min(count, all.size()); i < all.size(); ++i) {
    tms.push_back(ToMatrix3(all[i]->getTransform()));
  }
  return tms;
}

// Two nodes carrying the one object, over frames as the renderer runs them: every
// frameBegin of a frame before any buildFrameGeometry, so the second node finds
// the shared proxy meshes already set to the frame's time.
TEST_F(PelagonRenderTest, RenderBracketsAcrossTwoNodesAndFrames) {
  struct Case {
    const char* name;
    int proxyFrames;  // each frame of the box one unit higher than the last
    BOOL pivotToCenter;
    bool firstFrameWithoutProxy;  // the file is away during the first frame
  };
  const Case kCases[] = {
      {"static proxy", 1, FALSE, false},
      {"animated proxy, pivot to center", 3, TRUE, false},
      {"a frame whose proxy cannot be opened, then one that can", 1, FALSE, true},
  };
  const std::string away = proxy.path() + ".away";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteProxyFile(proxy.path(), RisingBoxFrames(c.proxyFrames)));
    object->movePivotToCenter = c.pivotToCenter;
    object->samples = 2;
    object->loopMode = 0;
    // What the viewport places, with the proxy's box at frame 0.
    DefMeshFile atFrame0;
    ASSERT_EQ(atFrame0.openFile(proxy.c_str()), 1);
    Mesh surfaceMesh;
    ASSERT_TRUE(GetSurfaceMesh(*object, 0, surfaceMesh));
    std::vector<Matrix3> expected;
    RunPlacement(PrepareSurface(surfaceMesh), SettingsOf(*object), PlacementProxyBox(atFrame0), object->count,
                 [&](const Matrix3& tm, const Point3&, RandGenerator& rng) {
                   expected.push_back(tm);
                   rng.Rand01();  // the sample draw
                 });
    ASSERT_EQ(expected.size(), size_t(object->count));

    INode* second = ip->CreateObjectNode(object);
    VRayCore renderCore;
    auto* face = static_cast<VRenderObject*>(object->GetInterface(kRenderObjectInterfaceId));
    ASSERT_EQ(face->init(ObjectState(object), node, &renderCore), 1);
    PelagonInstance* instances[2] = {static_cast<PelagonInstance*>(face->createInstance(node, &renderCore, 0)),
                                     static_cast<PelagonInstance*>(face->createInstance(second, &renderCore, 1))};
    for (PelagonInstance* i : instances) i->renderBegin(0, &renderCore);
    size_t framesPlaced = 0;
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      const bool without = c.firstFrameWithoutProxy && frame == 0;
      if (without) {
        ASSERT_EQ(std::rename(proxy.c_str(), away.c_str()), 0);
      }
      const TimeValue t = frame * GetTicksPerFrame();
      for (PelagonInstance* i : instances) i->frameBegin(t, &renderCore);
      for (PelagonInstance* i : instances) i->buildFrameGeometry(&renderCore);
      if (!without) ++framesPlaced;
      for (PelagonInstance* i : instances) {
        EXPECT_EQ(i->proxiesReady, without ? 0 : 1);
        // An instance holds the current frame's primitives only.
        EXPECT_EQ(i->primitives.size(), without ? 0u : expected.size());
        if (!without) {
          EXPECT_EQ(LatestFrame(*i, expected.size()), expected);
        }
      }
      renderCore.endFrame();
      for (PelagonInstance* i : instances) {
        i->frameEnd(&renderCore);
        EXPECT_EQ(i->primitives.size(), 0u);
        EXPECT_GE(i->primitives.capacity(), framesPlaced > 0 ? expected.size() : 0u);
      }
      if (without) {
        ASSERT_EQ(std::rename(away.c_str(), proxy.c_str()), 0);
      }
    }
    for (PelagonInstance* i : instances) {
      i->renderEnd(&renderCore);
      EXPECT_EQ(i->primitives.capacity(), 0u);  // the memory too
      face->destroyInstance(i);
    }
    ip->DeleteNode(second);
  }
}

// Every accepted candidate spends the sample draw, also with one sample to choose.
TEST_F(PelagonRenderTest, TheSampleDrawIsSpentWhateverTheSampleCount) {
  for (int samples : {1, 3}) {
    SCOPED_TRACE(samples);
    object->samples = samples;
    Begin();
    Mesh surfaceMesh;
    ASSERT_TRUE(GetSurfaceMesh(*object, 0, surfaceMesh));
    std::vector<Matrix3> withDraw, withoutDraw;
    const Box3 box = PlacementProxyBox(*object->proxyMeshes[0]);
    RunPlacement(PrepareSurface(surfaceMesh), SettingsOf(*object), box, object->count,
                 [&](const Matrix3& tm, const Point3&, RandGenerator& rng) {
                   withDraw.push_back(tm);
                   rng.Rand01();
                 });
    RunPlacement(PrepareSurface(surfaceMesh), SettingsOf(*object), box, object->count,
                 [&](const Matrix3& tm, const Point3&, RandGenerator&) { withoutDraw.push_back(tm); });
    ASSERT_NE(withDraw, withoutDraw);  // the draw is seen in the placement
    EXPECT_EQ(LatestFrame(*instance, withDraw.size()), withDraw);
    EndRender();
  }
}

// A proxy of one frame is never set to another, whatever the time and playback.
TEST_F(PelagonRenderTest, AOneFrameProxyStaysAtFrameZero) {
  object->samples = 4;
  object->speed = 2.5f;
  object->fractionalFrames = TRUE;
  Begin(7 * GetTicksPerFrame() + 33);
  ASSERT_EQ(instance->proxiesReady, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(object->proxyMeshes[i]->currentFrame(), 0);
    EXPECT_EQ(object->proxyMeshes[i]->frameFraction(), 0.f);
  }
}

// The surface is taken at time 0: a surface node that moves does not move the instances.
TEST_F(PelagonRenderTest, AnAnimatedSurfaceIsPlacedAsItStandsAtTimeZero) {
  Begin();
  const std::vector<Matrix3> atZero = LatestFrame(*instance, size_t(object->count));
  EndRender();
  Matrix3 moved;
  moved.SetTrans(Point3(0.f, 0.f, 5.f));
  surface->SetNodeTM(0, Matrix3());
  surface->SetNodeTM(10 * GetTicksPerFrame(), moved);
  Begin(5 * GetTicksPerFrame());
  EXPECT_EQ(LatestFrame(*instance, size_t(object->count)), atZero);
}

TEST_F(PelagonRenderTest, AnimatedProxySamplesAreSetToTheirFrames) {
  // Three frames of the same box, the later ones higher up.
  ASSERT_TRUE(WriteProxyFile(proxy.path(), RisingBoxFrames(3)));
  object->samples = 2;
  object->loopMode = 0;
  Begin(1 * GetTicksPerFrame());
  ASSERT_EQ(instance->proxiesReady, 1);
  // Loop over frames 0 and 1 (period 2): sample 0 at frame 1, sample 1 at 1 + 1 = 0.
  EXPECT_EQ(object->proxyMeshes[0]->currentFrame(), 1);
  EXPECT_EQ(object->proxyMeshes[1]->currentFrame(), 0);
  // The box of the placement is that of frame 0.
  EXPECT_GT(instance->primitives.size(), 0u);
}

}  // namespace
