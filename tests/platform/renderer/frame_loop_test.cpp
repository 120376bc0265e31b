// The core's frame loop over scene nodes: the order of the render and frame
// brackets, voxels given back before frameEnd, plain meshes shaded with their
// material, and images that do not depend on threads or regions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "host/interface.h"
#include "host/primitives.h"
#include "host/std_maps.h"
#include "host/std_mtl.h"
#include "renderer/host_convert.h"
#include "renderer/memory_mesh.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_core.h"
#include "renderer/vrender_instance.h"
#include "renderer/vrender_object.h"

using namespace VUtils;

namespace {

std::unique_ptr<MemoryMesh> UnitTriangle() {
  auto mesh = std::make_unique<MemoryMesh>();
  const int v = mesh->addVoxel();
  const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int32_t f[3] = {0, 1, 2};
  mesh->addChannel(v, kChannelPositions, 0, 12, 3, p);
  mesh->addChannel(v, kChannelFaces, 0, 12, 1, f);
  return mesh;
}

// A render instance that logs every call and registers one triangle per frame.
class LoggingInstance final : public VRenderInstance {
 public:
  LoggingInstance(std::vector<std::string>& log, int index) : log_(log), name_(std::to_string(index)) {}
  ~LoggingInstance() override { log_.push_back("destroy " + name_); }
  void renderBegin(TimeValue /*t*/, VRayCore* /*core*/) override { log_.push_back("renderBegin " + name_); }
  void frameBegin(TimeValue t, VRayCore* core) override {
    VRenderInstance::frameBegin(t, core);
    log_.push_back("frameBegin " + name_ + " t" + std::to_string(t));
  }
  void buildFrameGeometry(VRayCore* core) override {
    log_.push_back("build " + name_);
    mesh_ = UnitTriangle();
    shared_ = {mesh_.get(), core->getBuildContext(), nullptr};
    primitive_.init(&shared_, ToTransform(objToWorld));
    GeometryStore* store = core->getGeometryStore();
    store->addStaticPrimitive(&primitive_, nullptr, store->newPrimitiveId());
  }
  void frameEnd(VRayCore* /*core*/) override {
    log_.push_back("frameEnd " + name_ + " loads " + std::to_string(mesh_->loadCount()) + " held " +
                   std::to_string(mesh_->userCount()));
  }
  void renderEnd(VRayCore* /*core*/) override { log_.push_back("renderEnd " + name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  std::unique_ptr<MemoryMesh> mesh_;
  StaticMeshSource shared_;
  StaticMeshInterfacePrimitive primitive_;
};

class LoggingObject final : public GeomObject, public VRenderObject {
 public:
  explicit LoggingObject(std::vector<std::string>& log) : log_(log) {}
  void* GetInterface(ULONG id) override {
    return id == kRenderObjectInterfaceId ? static_cast<VRenderObject*>(this) : GeomObject::GetInterface(id);
  }
  VRenderInstance* createInstance(INode* node, VRayCore* core, int index) override {
    auto* inst = new LoggingInstance(log_, index);
    inst->init(this, node, core, index);
    return inst;
  }
  void destroyInstance(VRenderInstance* instance) override { delete instance; }
  void renderBegin(TimeValue /*t*/, VRayCore* /*core*/) override { log_.push_back("object renderBegin"); }
  void frameBegin(TimeValue /*t*/, VRayCore* /*core*/) override { log_.push_back("object frameBegin"); }
  void frameEnd(VRayCore* /*core*/) override { log_.push_back("object frameEnd"); }
  void renderEnd(VRayCore* /*core*/) override { log_.push_back("object renderEnd"); }

 private:
  std::vector<std::string>& log_;
};

class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override { GetCOREInterface()->ResetScene(); }
  void TearDown() override { GetCOREInterface()->ResetScene(); }
};

TEST_F(FrameLoop, BracketsComeInOrderAndVoxelsGoBackBeforeFrameEnd) {
  // The frame callback may end the run early: the frames after it are not begun,
  // and every instance still sees renderEnd.
  struct Case {
    const char* name;
    size_t framesRun;
  };
  const Case kCases[] = {{"every frame", 2}, {"stopped after the first", 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GetCOREInterface()->ResetScene();
    std::vector<std::string> log;
    auto* object = new LoggingObject(log);
    Interface* ip = GetCOREInterface();
    INode* a = ip->CreateObjectNode(object);
    INode* b = ip->CreateObjectNode(object);
    // The camera looks straight down at both triangles, so both get loaded.
    a->SetNodeTM(0, TransMatrix(Point3(-0.5f, -0.5f, 0.f)));
    b->SetNodeTM(0, TransMatrix(Point3(-0.5f, -0.5f, 0.5f)));
    VRayCore core;
    CameraSettings camera;
    camera.position = {0.1f, 0.1f, 10.f};
    camera.target = {0.1f, 0.1f, 0.f};
    camera.up = {0, 1, 0};
    camera.fovDeg = 10.f;
    core.setCamera(camera, 8, 8);
    RenderSettings settings;
    settings.width = settings.height = 8;
    settings.spp = 1;
    settings.threads = 2;
    size_t frames = 0;
    core.render({a, b}, {0, 160}, settings, [&](int, const Image& image) {
      EXPECT_EQ(image.width, 8);
      return ++frames < c.framesRun;
    });
    EXPECT_EQ(frames, c.framesRun);
    std::vector<std::string> expected = {"object renderBegin", "renderBegin 0", "renderBegin 1"};
    const char* kTimes[] = {"t0", "t160"};
    for (size_t f = 0; f < c.framesRun; ++f) {
      const std::string t = kTimes[f];
      for (const std::string& line :
           {std::string("object frameBegin"), "frameBegin 0 " + t, "frameBegin 1 " + t, std::string("build 0"),
            std::string("build 1"), std::string("frameEnd 0 loads 1 held 0"), std::string("frameEnd 1 loads 1 held 0"),
            std::string("object frameEnd")}) {
        expected.push_back(line);
      }
    }
    for (const char* line : {"renderEnd 0", "renderEnd 1", "object renderEnd", "destroy 0", "destroy 1"}) {
      expected.push_back(line);
    }
    EXPECT_EQ(log, expected);
    EXPECT_EQ(core.stats().renderInstances, 2u);
    EXPECT_EQ(core.stats().instances, 2u * c.framesRun);
    EXPECT_EQ(core.stats().primitives, 2u * c.framesRun);
  }
}

// A red-and-white checkered plane under the sun, seen from above at an angle.
struct CheckerScene {
  INode* node = nullptr;
  CameraSettings camera;

  CheckerScene() {
    auto* plane = new PlaneObject();
    node = GetCOREInterface()->CreateObjectNode(plane);
    auto* checker = new CheckerMap();
    checker->color1 = Color(0.8f, 0.05f, 0.05f);
    checker->color2 = Color(0.9f, 0.9f, 0.9f);
    checker->tileU = checker->tileV = 2.f;
    auto* mtl = new StdMtl();
    mtl->SetDiffuseMap(checker);
    node->SetMtl(mtl);
    camera.position = {0.f, -12.f, 9.f};
    camera.target = {0.f, 0.f, 0.f};
    camera.fovDeg = 50.f;
  }
  Image render(int width, int height, int threads, RenderRegion region = {}) {
    VRayCore core;
    core.setCamera(camera, width, height);
    RenderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.spp = 3;
    settings.threads = threads;
    settings.region = region;
    Image result;
    core.render({node}, {0}, settings, [&](int, const Image& image) {
      result = image;
      return true;
    });
    return result;
  }
};

TEST_F(FrameLoop, PlainMeshIsShadedWithItsMaterialsDiffuseMap) {
  CheckerScene scene;
  const Image image = scene.render(64, 48, 0);
  ASSERT_EQ(image.width, 64);
  // The plane's first quarter (u, v < 0.5) is red, the one beside it white.
  const Color red = image.at(24, 30), white = image.at(40, 30);
  EXPECT_GT(red.r, 3.f * red.g);
  EXPECT_GT(white.g, 0.5f * white.r);
  EXPECT_GT(white.g, 2.f * red.g);
  // The sky above the plane's far edge is the background.
  for (int x : {0, 32, 63}) EXPECT_GT(image.at(x, 0).b, 1.2f * image.at(x, 0).r);
}

TEST_F(FrameLoop, PixelsDoNotDependOnThreadsOrRegion) {
  CheckerScene scene;
  const Image whole = scene.render(40, 30, 1);
  const Image threaded = scene.render(40, 30, 7);
  ASSERT_EQ(whole.pixels.size(), threaded.pixels.size());
  for (size_t i = 0; i < whole.pixels.size(); ++i) ASSERT_EQ(whole.pixels[i], threaded.pixels[i]) << i;
  const Image crop = scene.render(40, 30, 3, {5, 7, 23, 19});
  ASSERT_EQ(crop.width, 18);
  ASSERT_EQ(crop.height, 12);
  for (int y = 0; y < crop.height; ++y) {
    for (int x = 0; x < crop.width; ++x) ASSERT_EQ(crop.at(x, y), whole.at(x + 5, y + 7)) << x << "," << y;
  }
}

TEST_F(FrameLoop, FourRegionsEqualTheWholeImage) {
  // Spheres that overlap the plane and each other, so that packets of rays split
  // among them; the regions' edges lie off the packets' and tiles' grid.
  CheckerScene scene;
  for (int i = 0; i < 5; ++i) {
    auto* ball = new SphereObject();
    ball->radius = 1.2f + 0.3f * i;
    INode* node = GetCOREInterface()->CreateObjectNode(ball);
    Matrix3 tm;
    tm.SetTrans(Point3(-3.f + 1.7f * i, 0.9f * (i % 3) - 1.f, 0.4f * i));
    node->SetNodeTM(0, tm);
  }
  const Image whole = scene.render(45, 34, 0);
  const RenderRegion kQuarters[] = {{0, 0, 13, 17}, {13, 0, 45, 17}, {0, 17, 13, 34}, {13, 17, 45, 34}};
  for (const RenderRegion& r : kQuarters) {
    SCOPED_TRACE(std::to_string(r.x0) + "," + std::to_string(r.y0));
    const Image part = scene.render(45, 34, 3, r);
    ASSERT_EQ(part.width, r.x1 - r.x0);
    ASSERT_EQ(part.height, r.y1 - r.y0);
    for (int y = 0; y < part.height; ++y) {
      for (int x = 0; x < part.width; ++x) {
        ASSERT_EQ(part.at(x, y), whole.at(x + r.x0, y + r.y0)) << x << "," << y;
        const size_t p = size_t(y) * part.width + x, w = size_t(y + r.y0) * whole.width + (x + r.x0);
        ASSERT_EQ(part.depth[p], whole.depth[w]) << x << "," << y;
      }
    }
  }
}

// The file's pixels as 8-bit RGB, read by libpng itself.
bool ReadWithLibpng(const std::string& path, png_image& r_read, std::vector<unsigned char>& r_bytes) {
  r_read = png_image{};
  r_read.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&r_read, path.c_str())) return false;
  r_read.format = PNG_FORMAT_RGB;
  r_bytes.assign(PNG_IMAGE_SIZE(r_read), 0);
  return png_image_finish_read(&r_read, nullptr, r_bytes.data(), 0, nullptr) != 0;
}

TEST_F(FrameLoop, PngHoldsTheImageAndAFailedWriteLeavesNoFile) {
  Image image(3, 2);
  image.at(0, 0) = Color(1.f, 0.f, 0.f);
  image.at(2, 1) = Color(0.f, 0.21586f, 1.f);  // sRGB 128 in green
  const std::string path = testing::TempDir() + "renderer_image.png";
  ASSERT_TRUE(WritePng(path, image).ok());
  png_image read{};
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(ReadWithLibpng(path, read, bytes));
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 3), (std::vector<unsigned char>{255, 0, 0}));
  EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 3, bytes.end()), (std::vector<unsigned char>{0, 128, 255}));
  std::remove(path.c_str());
  const std::string missing = testing::TempDir() + "no/such/folder/out.png";
  EXPECT_EQ(WritePng(missing, image).error, std::errc::no_such_file_or_directory);
}

// Bands of rows are compressed on several cores and joined into one stream: an
// image of several bands, the last one short, with rows that favour every filter,
// reads back byte for byte through libpng, with its texts.
TEST_F(FrameLoop, PngOfManyBandsReadsBackExactly) {
  Srgb8Image image{700, 101, std::vector<unsigned char>(700 * 101 * 3)};
  uint32_t noise = 12345;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width * 3; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int kind = (y / 7) % 4;  // noise, flat, a ramp along x, a ramp along y
      image.rgb[size_t(y) * image.width * 3 + x] = static_cast<unsigned char>(kind == 0   ? noise >> 24
                                                                              : kind == 1 ? 90
                                                                              : kind == 2 ? x / 3
                                                                                          : y * 2 + x % 3);
    }
  }
  const std::vector<ImageText> text = {{"pelagon piece", "whole 700x101"}, {"Comment", ""}};
  const std::string path = testing::TempDir() + "renderer_bands.png";
  ASSERT_TRUE(WritePng(path, image, text).ok());
  png_image read{};
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(ReadWithLibpng(path, read, bytes));
  EXPECT_EQ(read.width, 700u);
  EXPECT_EQ(read.height, 101u);
  EXPECT_TRUE(bytes == image.rgb);
  // The joined IDAT chunks are one zlib stream whose checksum holds, which a reader
  // that stops at the last row never checks.
  std::ifstream in(path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string stream;
  for (size_t at = 8; at + 12 <= whole.size();) {
    const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(whole[i])); };
    const size_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (whole.compare(at + 4, 4, "IDAT") == 0) stream += whole.substr(at + 8, length);
    at += 12 + length;
  }
  std::vector<unsigned char> inflated(size_t(image.height) * (1 + image.width * 3));
  uLongf inflatedSize = inflated.size();
  EXPECT_EQ(uncompress(inflated.data(), &inflatedSize, reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  EXPECT_EQ(inflatedSize, inflated.size());
  const PngFile file = ReadPng(path);
  ASSERT_TRUE(file.error.empty()) << file.error;
  ASSERT_EQ(file.text.size(), 2u);
  EXPECT_EQ(file.text[0].key, "pelagon piece");
  EXPECT_EQ(file.text[0].value, "whole 700x101");
  EXPECT_EQ(file.text[1].key, "Comment");
  std::remove(path.c_str());
  // A key a text chunk cannot hold is refused before any file is made.
  for (const char* key : {"", " lead", "two  spaces", "tab\tkey"}) {
    EXPECT_EQ(WritePng(path, image, {{key, "v"}}).error, std::errc::invalid_argument) << key;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
