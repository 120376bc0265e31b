// pelagon preview run as a program on a small scene that the test writes: the
// image's size, the dummies where the viewport placement put the instances, the
// icon alone without dummies, and refused input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/matrix3.h"
#include "support/plugin_fixture.h"
#include "support/png_reader.h"
#include "support/proxy_fixture.h"

namespace {

namespace fs = std::filesystem;

// The render member that scene() writes holds the same size, and Project() relies on the two
// agreeing.
constexpr int kWidth = 160, kHeight = 120;
// The scene's camera looks straight down on (10, 0, 0) from 50 units above.
constexpr float kCameraHeight = 50.f;

struct Pixel {
  int x, y;
};

// Repeats the camera's projection to find the pixel of a world point below the camera. The 45
// degree field of view spans the width, so focal is 80 / tan(22.5 degrees), about 193.1 pixels.
// The ground corner (20, 5, 0) at depth 50 lands at 80 + 38.6 and 60 - 19.3, pixel (118, 40); y is
// subtracted because rows count downwards.
Pixel Project(float x, float y, float z) {
  const float focal = 0.5f * kWidth / std::tan(22.5f * kDegToRad);
  const float depth = kCameraHeight - z;
  return {static_cast<int>(std::floor(0.5f * kWidth + focal * (x - 10.f) / depth)),
          static_cast<int>(std::floor(0.5f * kHeight - focal * y / depth))};
}

bool IsRed(const Png& png, int x, int y) {
  if (x < 0 || y < 0 || x >= int(png.width) || y >= int(png.height)) return false;
  const unsigned char* p = &png.rgb[(size_t(y) * png.width + x) * 3];
  return p[0] == 255 && p[1] == 0 && p[2] == 0;
}

// Accepts any of the nine pixels around the spot, as a drawn line may round to a neighbour of the
// pixel Project() names.
bool RedNear(const Png& png, Pixel at) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (IsRed(png, at.x + dx, at.y + dy)) return true;
    }
  }
  return false;
}

// Red pixels whose column lies at or right of x.
int RedPixelsFrom(const Png& png, int x0) {
  int n = 0;
  for (unsigned y = 0; y < png.height; ++y) {
    for (unsigned x = x0; x < png.width; ++x) n += IsRed(png, x, y);
  }
  return n;
}

class PreviewCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pelagon_preview_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The ground lies at x 10 to 20, well right of the scatter node's icon at the origin.
    write("ground.obj", "v 10 -5 0\nv 20 -5 0\nv 20 5 0\nv 10 5 0\nf 1 2 3 4\n");
    // The dummy test transforms the corners (-1, -1, 0) and (1, 1, 2) of this box, so the two
    // places must change together.
    ASSERT_TRUE(WriteProxyFile((dir / "box.vrmesh").string(), {{BoxVoxel({{-1, -1, 0}, {1, 1, 2}})}}));
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream((dir / name).string(), std::ios::binary) << text;
    return (dir / name).string();
  }
  // The scatter node draws in pure red and the ground in pure green, so a red pixel is taken for
  // the scatter node's icon or a dummy. scatterExtra is pasted after the last member of the
  // scatter object and must begin with a comma. Pass a name when two scenes have to exist at the
  // same time.
  std::string scene(const std::string& scatterExtra, bool withCamera = true, const std::string& name = "scene.json") {
    const std::string camera = withCamera ? R"(, "camera": {"position": [10, 0, 50], "target": [10, 0, 0],
      "up": [0, 1, 0], "fov": 45})"
                                          : "";
    return write(name, R"({"nodes": [
      {"name": "ground", "object": {"type": "mesh", "file": "ground.obj"}, "wireColor": "#00FF00"},
      {"name": "scatter", "wireColor": "#FF0000", "object": {"type": "pelagon", "surface": "ground",
       "proxyFile": "box.vrmesh", "previewCount": 12, "seed": 3)" +
                           scatterExtra + "}}]" + camera + R"(, "render": {"width": 160, "height": 120}})");
  }
  using Run = ProgramOutput;
  Run pelagon(const std::string& args) { return RunProgram(PELAGON_CLI, args, (dir / "stderr.txt").string()); }
  fs::path dir;
};

// The place command, run on the same scene file, tells where the dummies should be. rotateZ turns
// the instances, so the box corners are checked under each instance's own transform.
TEST_F(PreviewCommandTest, DrawsADummyAtEveryPlacedInstance) {
  const std::string path = scene(R"(, "previewMode": 1, "rotateZ": 180)");
  const std::string image = (dir / "out.png").string();
  const Run run = pelagon("preview " + path + " -o " + image);
  ASSERT_EQ(run.status, 0) << run.err;
  Png png;
  ASSERT_TRUE(ReadPng(image, png));
  EXPECT_EQ(png.width, unsigned(kWidth));
  EXPECT_EQ(png.height, unsigned(kHeight));
  EXPECT_FALSE(fs::exists(image + ".tmp"));

  // Every instance's box, bottom and top corners under its transform, is drawn in red.
  const Run place = pelagon("place " + path + " --json");
  ASSERT_EQ(place.status, 0) << place.err;
  const nlohmann::json instances = nlohmann::json::parse(place.out)["instances"];
  ASSERT_EQ(instances.size(), 12u);
  for (const auto& instance : instances) {
    const auto& tm = instance["tm"];
    for (const auto& corner : {std::array<float, 3>{-1, -1, 0}, std::array<float, 3>{1, 1, 2}}) {
      float world[3];
      for (int k = 0; k < 3; ++k) {
        // A row vector times the matrix: rows 0 to 2 of tm carry the axes and row 3 the offset.
        // Under a plain move by (15, 0, 0) the corner (1, 1, 2) ends at (16, 1, 2).
        world[k] = corner[0] * tm[0][k].get<float>() + corner[1] * tm[1][k].get<float>() +
                   corner[2] * tm[2][k].get<float>() + tm[3][k].get<float>();
      }
      EXPECT_TRUE(RedNear(png, Project(world[0], world[1], world[2]))) << instance.dump();
    }
  }
  EXPECT_TRUE(RedNear(png, Project(0.f, 0.f, 0.f)));  // the icon
  // The ground's wireframe in its own colour: its corner at (20, 5, 0).
  const Pixel g = Project(20.f, 5.f, 0.f);
  // This reads the exact pixel, not its surroundings; std::min keeps the index inside the image at
  // the right and lower borders.
  const unsigned char* p = &png.rgb[(size_t(std::min(g.y, kHeight - 1)) * png.width + std::min(g.x, kWidth - 1)) * 3];
  EXPECT_EQ(p[1], 255);
}

TEST_F(PreviewCommandTest, PreviewModeNoneDrawsTheIconOnly) {
  const std::string image = (dir / "none.png").string();
  const Run run = pelagon("preview " + scene(R"(, "previewMode": 0)") + " -o " + image);
  ASSERT_EQ(run.status, 0) << run.err;
  Png png;
  ASSERT_TRUE(ReadPng(image, png));
  EXPECT_TRUE(RedNear(png, Project(0.f, 0.f, 0.f)));
  // Right of x = 7 (the icon ends at 1.1) only dummies could be red.
  EXPECT_EQ(RedPixelsFrom(png, Project(7.f, 0.f, 0.f).x), 0);

  // The counterpart with dummies switched on: the area from column 68, where x = 7 falls, does
  // hold red pixels in mode 2, so the count of 0 above comes from the mode.
  ASSERT_EQ(pelagon("preview " + scene(R"(, "previewMode": 2)") + " -o " + image).status, 0);
  ASSERT_TRUE(ReadPng(image, png));
  EXPECT_GT(RedPixelsFrom(png, Project(7.f, 0.f, 0.f).x), 50);
}

TEST_F(PreviewCommandTest, WithoutACameraTheDefaultViewShowsTheScene) {
  const std::string image = (dir / "default.png").string();
  ASSERT_EQ(pelagon("preview " + scene("", false) + " -o " + image).status, 0);
  Png png;
  ASSERT_TRUE(ReadPng(image, png));
  // Where the default view puts the nodes is left open; enough red anywhere shows that the scatter
  // node is in sight.
  EXPECT_GT(RedPixelsFrom(png, 0), 50);
}

TEST_F(PreviewCommandTest, RefusedInputAndUsage) {
  const std::string image = (dir / "refused.png").string();
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string message;
  };
  // scene() writes its file while this table is being built, before the first run, so the bad
  // scene needs a name of its own or the next row would overwrite it.
  const Case kCases[] = {
      {"missing scene", "preview " + (dir / "nothing.json").string() + " -o " + image, 1, "nothing.json"},
      {"bad key", "preview " + scene(R"(, "previewMode": 3)", true, "bad.json") + " -o " + image, 1, "previewMode"},
      {"folder missing", "preview " + scene("") + " -o " + (dir / "no" / "out.png").string(), 1, "out.png"},
      {"no scene", "preview", 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Run run = pelagon(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(image));
  }
}

}  // namespace
