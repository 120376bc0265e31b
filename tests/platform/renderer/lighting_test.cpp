// The look of a render: grey cards under the default sun and sky read as greys of
// the right weight after the tone map, the sky's occlusion darkens the ground where
// something stands on it, coarse smooth meshes light up to their terminator, and
// the display curve keeps its shape.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "host/interface.h"
#include "host/primitives.h"
#include "host/std_mtl.h"
#include "renderer/geometry_store.h"
#include "renderer/image.h"
#include "renderer/lighting.h"
#include "renderer/memory_mesh.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/tone_map.h"
#include "renderer/vray_context.h"
#include "renderer/vray_core.h"
#include "renderer_support.h"

using namespace VUtils;

namespace {

class Lighting : public ::testing::Test {
 protected:
  void SetUp() override { GetCOREInterface()->ResetScene(); }
  void TearDown() override { GetCOREInterface()->ResetScene(); }

  INode* plane(float size, const Color& diffuse, const Point3& at = Point3()) {
    auto* object = new PlaneObject();
    object->width = object->length = size;
    INode* node = GetCOREInterface()->CreateObjectNode(object);
    Matrix3 tm;
    tm.SetTrans(at);
    node->SetNodeTM(0, tm);
    auto* mtl = new StdMtl();
    mtl->diffuse = diffuse;
    node->SetMtl(mtl);
    return node;
  }

  static Image Render(const std::vector<INode*>& nodes, const CameraSettings& camera, const VUtils::Lighting& light,
                      int width, int height) {
    VRayCore core;
    core.setCamera(camera, width, height);
    core.setLighting(light);
    RenderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.spp = 4;
    Image result;
    core.render(nodes, {0}, settings, [&](int, const Image& image) {
      result = image;
      return true;
    });
    return result;
  }
};

// What the PNG file holds for a pixel of the image at 0 EV.
int Srgb(const Color& linear) { return ToSrgb8(DisplayColor(linear, 0.f).g); }

TEST_F(Lighting, GreyCardsUnderTheDefaultLightReadAsTheirGreys) {
  // Two cards side by side on the ground, seen from above.
  INode* dark = plane(4, Color(0.18f, 0.18f, 0.18f), Point3(-2.5f, 0.f, 0.f));
  INode* mid = plane(4, Color(0.5f, 0.5f, 0.5f), Point3(2.5f, 0.f, 0.f));
  CameraSettings camera;
  camera.position = {0, -1, 14};
  camera.target = {0, 0, 0};
  camera.fovDeg = 50;
  const Image image = Render({dark, mid}, camera, VUtils::Lighting(), 64, 32);
  const Color d = image.at(16, 16), m = image.at(48, 16);
  // 0.5 reads as mid grey, 0.18 as a darker grey well above black; both nearly
  // neutral (the sun is warm, the sky blue).
  EXPECT_GE(Srgb(m), 125);
  EXPECT_LE(Srgb(m), 150);
  EXPECT_GE(Srgb(d), 80);
  EXPECT_LE(Srgb(d), 110);
  for (const Color& c : {d, m}) {
    EXPECT_LE(std::abs(ToSrgb8(DisplayColor(c, 0.f).r) - ToSrgb8(DisplayColor(c, 0.f).b)), 16);
  }
  // Twice the exposure brightens the card, and the curve keeps it below white.
  EXPECT_GT(ToSrgb8(DisplayColor(m, 1.f).g), Srgb(m) + 20);
  EXPECT_LT(ToSrgb8(DisplayColor(m, 1.f).g), 255);
}

TEST_F(Lighting, TheSkysOcclusionDarkensTheGroundBesideWhatStandsOnIt) {
  INode* ground = plane(40, Color(0.5f, 0.5f, 0.5f));
  // A wall standing on the ground along the x axis, 4 high.
  auto* wallObject = new PlaneObject();
  wallObject->width = 20;
  wallObject->length = 4;
  INode* wall = GetCOREInterface()->CreateObjectNode(wallObject);
  Matrix3 tm;
  tm.RotateX(90 * kDegToRad);
  tm.SetTrans(Point3(0.f, 0.f, 2.f));
  wall->SetNodeTM(0, tm);
  CameraSettings camera;
  camera.position = {0, -0.01f, 30};
  camera.target = {0, 0, 0};
  camera.fovDeg = 40;
  VUtils::Lighting skyOnly;
  skyOnly.sun.intensity = 0;
  skyOnly.sky.samples = 16;
  const Image image = Render({ground, wall}, camera, skyOnly, 48, 48);
  // Ground pixels on one row across the image's middle column: just beside the
  // wall, and far from it.
  const float besideWall = image.at(24, 26).g, open = image.at(24, 45).g;
  EXPECT_LT(besideWall, 0.85f * open);
  EXPECT_GT(besideWall, 0.f);
  // The open ground sees nearly the whole sky: the mean sky radiance over the
  // cosine-weighted hemisphere, times its albedo.
  double sky = 0;
  for (int k = 0; k < 64; ++k) {
    for (int j = 0; j < 64; ++j)
      sky += SkyRadiance(skyOnly.sky, CosineDirection({0, 0, 1}, k, 64, 0.5f, (j + 0.5f) / 64)).g;
  }
  EXPECT_NEAR(open, 0.5 * sky / (64 * 64), 0.15 * 0.5 * sky / (64 * 64));
}

// A coarse sphere with smooth normals (8 around, 4 rings), one voxel in memory.
std::unique_ptr<MemoryMesh> CoarseSmoothSphere() {
  constexpr int kAround = 8, kRings = 4;
  std::vector<float> positions;
  for (int r = 0; r <= kRings; ++r) {
    const float theta = 3.14159265f * r / kRings;
    for (int a = 0; a < kAround; ++a) {
      const float phi = 6.2831853f * a / kAround;
      positions.insert(positions.end(),
                       {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  }
  std::vector<int32_t> faces;
  for (int r = 0; r < kRings; ++r) {
    for (int a = 0; a < kAround; ++a) {
      const int i = r * kAround + a, j = r * kAround + (a + 1) % kAround;
      faces.insert(faces.end(), {i, i + kAround, j, j, i + kAround, j + kAround});
    }
  }
  auto mesh = std::make_unique<MemoryMesh>();
  const int v = mesh->addVoxel();
  const uint32_t vertexCount = static_cast<uint32_t>(positions.size() / 3);
  const uint32_t faceCount = static_cast<uint32_t>(faces.size() / 3);
  mesh->addChannel(v, kChannelPositions, 0, 12, vertexCount, positions.data());
  mesh->addChannel(v, kChannelFaces, 0, 12, faceCount, faces.data());
  // On a unit sphere a vertex's normal is its position.
  mesh->addChannel(v, kChannelNormals, 0, 12, vertexCount, positions.data());
  mesh->addChannel(v, kChannelNormalFaces, 0, 12, faceCount, faces.data());
  return mesh;
}

TEST(ShadowTerminator, ACoarseSmoothSphereIsLitWhereverItsNormalFacesTheSun) {
  std::unique_ptr<MemoryMesh> sphere = CoarseSmoothSphere();
  VRayCore core;
  VUtils::Lighting sunOnly;
  sunOnly.sun.direction = {1, 0, 0.15f};
  sunOnly.sky.intensity = 0;
  core.setLighting(sunOnly);
  CameraSettings camera;
  camera.position = {0, -6, 0};
  camera.target = {0, 0, 0};
  camera.fovDeg = 30;
  constexpr int kSize = 96;
  core.setCamera(camera, kSize, kSize);
  RecordingOwner owner;
  StaticMeshInterfacePrimitive primitive;
  const StaticMeshSource source{sphere.get(), core.getBuildContext(), &owner};
  primitive.init(&source, Transform());
  core.getGeometryStore()->addStaticPrimitive(&primitive, nullptr, core.getGeometryStore()->newPrimitiveId());
  core.prepareFrame();
  const Vector sun = normalize(sunOnly.sun.direction);
  int facing = 0, unlit = 0;
  VRayContext rc;
  rc.core = &core;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      core.cameraRay(x + 0.5f, y + 0.5f, rc.ray);
      core.shadeRay(rc);
      if (!rc.ray.hit() || dot(rc.shadingNormal, sun) < 0.05f) continue;
      ++facing;
      if (rc.result.g <= 0.f) ++unlit;
    }
  }
  EXPECT_GT(facing, 500);
  // Without the lifted shadow origin a band of each terminator face shadows itself.
  EXPECT_EQ(unlit, 0) << unlit << " of " << facing << " pixels facing the sun are in shadow";
  core.endFrame();
}

TEST(FilmicCurve, RisesFromBlackToWhiteAndRollsHighlightsOff) {
  struct Case {
    float linear;
    float low, high;
  };
  const Case kCases[] = {{0.f, 0.f, 0.f},      {-1.f, 0.f, 0.f},  {NAN, 0.f, 0.f},     {0.05f, 0.01f, 0.06f},
                         {0.5f, 0.25f, 0.45f}, {1.f, 0.4f, 0.6f}, {4.f, 0.85f, 0.99f}, {1e9f, 1.f, 1.f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.linear);
    EXPECT_GE(FilmicCurve(c.linear), c.low);
    EXPECT_LE(FilmicCurve(c.linear), c.high);
  }
  float previous = 0.f;
  for (float x = 0.001f; x < 20.f; x *= 1.1f) {
    EXPECT_GE(FilmicCurve(x), previous) << x;
    previous = FilmicCurve(x);
  }
  // Exposure is a factor before the curve: +1 EV is twice the light.
  EXPECT_EQ(DisplayColor(Color(0.2f, 0.3f, 0.4f), 1.f), Color(FilmicCurve(0.4f), FilmicCurve(0.6f), FilmicCurve(0.8f)));
}

TEST(SkyLight, CosineDirectionsCoverTheHemisphereWithTheCosineWeight) {
  // Directions from stratified numbers: all above the surface, and the mean cosine
  // of a cosine-weighted set is 2/3.
  const Vector n = normalize(Vector(0.3f, -0.2f, 0.9f));
  for (int count : {1, 4, 7, 9, 16, 64}) {
    SCOPED_TRACE(count);
    double cosine = 0;
    const int rounds = 4096 / count;
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < count; ++k) {
        // A rank-1 lattice over the rounds: u1 evenly spaced, u2 by the golden ratio.
        const float u1 = (round + 0.5f) / rounds;
        const float u2 = static_cast<float>(std::fmod(round * 0.6180339887, 1.0));
        const Vector d = CosineDirection(n, k, count, u1, u2);
        EXPECT_NEAR(d.length(), 1.f, 1e-4f);
        EXPECT_GE(dot(d, n), -1e-5f);
        cosine += dot(d, n);
      }
    }
    EXPECT_NEAR(cosine / (rounds * count), 2.0 / 3.0, 0.02);
  }
}

// The core traces a packet's shadow rays together before it shades the packet's
// hits; what illuminate then answers must be what it finds tracing the point's own
// rays, and a shading that turns the normal first must get the light of its normal.
class ComparingShadeable final : public Shadeable {
 public:
  explicit ComparingShadeable(VRayCore& openSky) : openSky_(openSky) {}
  void shade(VRayContext& rc) override {
    // What illuminate finds on its own, tracing the point's rays in the given core.
    auto alone = [&](VRayCore& core, const Vector& normal, uint32_t seed) {
      VRayContext own;
      own.core = &core;
      own.hitRecord = rc.hitRecord;
      own.shadingNormal = normal;
      own.sampleSeed = seed;
      return core.illuminate(own, Color(1.f, 1.f, 1.f));
    };
    auto equal = [](const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    const uint32_t seed = rc.sampleSeed;
    const Vector normal = rc.shadingNormal;
    const Vector turned = normalize(normal + Vector(0.3f, -0.2f, 0.f));
    const Color expected = alone(*rc.core, normal, seed);
    const Color expectedTurned = alone(*rc.core, turned, seed);
    pretraced += rc.preparedShadows != nullptr;
    const Color got = rc.core->illuminate(rc, Color(1.f, 1.f, 1.f));
    same += equal(got, expected);
    rc.sampleSeed = seed;
    rc.shadingNormal = turned;
    sameTurned += equal(rc.core->illuminate(rc, Color(1.f, 1.f, 1.f)), expectedTurned);
    // Nothing stands in the open sky's way.
    shadowed += expected.g < alone(openSky_, normal, seed).g;
    ++shaded;
    rc.result = got;
  }
  std::atomic<int> shaded{0}, pretraced{0}, same{0}, sameTurned{0}, shadowed{0};

 private:
  VRayCore& openSky_;
};

class ComparingOwner final : public GeometryGenerator {
 public:
  explicit ComparingOwner(ComparingShadeable& shadeable) : shadeable_(shadeable) {}
  void fillHitRecord(const RayHit& ray, HitRecord& record) override {
    FillMeshHit(ray, record);
    record.shadeable = &shadeable_;
  }

 private:
  ComparingShadeable& shadeable_;
};

TEST(ShadowRays, TracedWithThePacketTheyAnswerAsThePointsOwn) {
  ProxyOnDisk proxy({{BoxVoxel({{0, 0, 0}, {1, 1, 1}})}});
  ASSERT_TRUE(proxy.ok());
  // More sky rays than a packet holds, so that a point's rays go in several.
  VUtils::Lighting light;
  light.sky.samples = 20;
  VRayCore core, openSky;
  core.setLighting(light);
  openSky.setLighting(light);
  ComparingShadeable shadeable(openSky);
  ComparingOwner owner(shadeable);
  GeometryStore& store = *core.getGeometryStore();
  const StaticMeshSource source{&proxy.reader, core.getBuildContext(), &owner};
  // Turned boxes standing on and over each other, so that many points lie in shadow.
  std::vector<std::unique_ptr<StaticMeshInterfacePrimitive>> primitives;
  for (int i = 0; i < 300; ++i) {
    const float a = 0.37f * i, s = 0.6f + 0.05f * (i % 7);
    Transform tm;
    tm.m.f[0] = Vector(std::cos(a) * s, std::sin(a) * s, 0);
    tm.m.f[1] = Vector(-std::sin(a) * s, std::cos(a) * s, 0);
    tm.m.f[2] = Vector(0, 0, s);
    tm.offs = Vector(float(i % 15) * 0.7f - 5.f, float(i / 15) * 0.7f - 7.f, 0.3f * float(i % 3));
    primitives.push_back(std::make_unique<StaticMeshInterfacePrimitive>());
    primitives.back()->init(&source, tm);
    store.addStaticPrimitive(primitives.back().get(), nullptr, store.newPrimitiveId());
  }
  CameraSettings camera;
  camera.position = {0, -16, 12};
  camera.target = {0, 0, 0};
  camera.fovDeg = 50;
  core.setCamera(camera, 48, 36);
  core.prepareFrame();
  RenderSettings settings;
  settings.width = 48;
  settings.height = 36;
  settings.spp = 2;
  core.traceImage(settings);
  core.endFrame();
  EXPECT_GT(shadeable.shaded, 1000);
  EXPECT_EQ(shadeable.pretraced, shadeable.shaded);
  EXPECT_EQ(shadeable.same, shadeable.shaded);
  EXPECT_EQ(shadeable.sameTurned, shadeable.shaded);
  EXPECT_GT(shadeable.shadowed, 100);
}

}  // namespace
