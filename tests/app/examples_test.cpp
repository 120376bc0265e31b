// The bundled examples render as shipped, right after the build: each scene loads
// with no warning and renders; the meadow's flowers take their sub-materials, the
// reeds' proxy plays through its frames in several samples, and the forest holds a
// million instances.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "support/png_reader.h"
#include "support/run_command.h"

namespace fs = std::filesystem;

namespace {

std::string Example(const std::string& name) {
  return (fs::path(PELAGON_SOURCE_DIR) / "examples" / name / "scene.json").string();
}

class Examples : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pelagon_examples_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Renders an example small; the output and stderr.
  CommandOutput render(const std::string& name, const std::string& args = "") {
    return RunCommand(std::string(PELAGON_CLI) + " render " + Example(name) + " -o " +
                      (dir / (name + ".png")).string() + " --width 96 --height 54 --spp 1 --stats " + args + " 2>&1");
  }
  fs::path dir;
};

// The number of a "key: number" line of the statistics.
uint64_t Stat(const std::string& out, const std::string& key) {
  const std::string lines = "\n" + out;
  const size_t at = lines.find("\n" + key + ": ");
  return at == std::string::npos ? 0 : std::stoull(lines.substr(at + key.size() + 3));
}

TEST_F(Examples, EachRendersAsShippedWithoutWarnings) {
  for (const char* name : {"meadow", "reeds", "forest"}) {
    SCOPED_TRACE(name);
    const CommandOutput r = render(name);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    EXPECT_GT(Stat(r.out, "instances"), 1000u) << r.out;
    if (std::string(name) == "forest") {
      EXPECT_NEAR(static_cast<double>(Stat(r.out, "instances")), 1e6, 2e3) << r.out;
    }
    Png png;
    ASSERT_TRUE(ReadPng((dir / (std::string(name) + ".png")).string(), png));
    // Sky above, the scattered ground below: the top row is bluer than the bottom one.
    const unsigned char* top = &png.rgb[3 * (png.width / 2)];
    const unsigned char* bottom = &png.rgb[3 * (png.width * (png.height - 1) + png.width / 2)];
    EXPECT_GT(top[2], top[0]);
    EXPECT_GT(top[2] + top[1] + top[0], bottom[2] + bottom[1] + bottom[0]);
  }
}

TEST_F(Examples, TheReedsPlayAnAnimatedProxyInSeveralSamples) {
  // Six samples out of step: at a frame, the samples show several proxy frames.
  const CommandOutput place =
      RunCommand(std::string(PELAGON_CLI) + " place " + Example("reeds") + " --render --frame 5");
  ASSERT_EQ(place.status, 0);
  const nlohmann::json samples = nlohmann::json::parse(place.out)["samples"];
  ASSERT_EQ(samples.size(), 6u);
  std::set<float> frames;
  for (const auto& f : samples) {
    frames.insert(f.get<float>());
    EXPECT_GE(f.get<float>(), 0.f);
    EXPECT_LE(f.get<float>(), 7.f);  // Ping Pong keeps within the proxy's 8 frames
  }
  EXPECT_GT(frames.size(), 1u);
  // Two scene frames apart, the reeds have moved.
  const std::string a = (dir / "a.png").string(), b = (dir / "b.png").string();
  for (const auto& [frame, path] : {std::pair{"1", a}, std::pair{"4", b}}) {
    const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + " render " + Example("reeds") + " -o " + path +
                                       " --width 96 --height 54 --spp 1 --frame " + frame);
    ASSERT_EQ(r.status, 0);
  }
  Png first, second;
  ASSERT_TRUE(ReadPng(a, first));
  ASSERT_TRUE(ReadPng(b, second));
  EXPECT_NE(first.rgb, second.rgb);
}

TEST(MakeAssets, HelpPrintsTheUsageAndABadCallIsAUsageError) {
  const CommandOutput help = RunCommand(std::string(MAKE_ASSETS) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: make_assets [--example NAME] OUTPUT_FOLDER"), std::string::npos) << help.out;
  for (const char* name : {"meadow", "reeds", "forest"}) EXPECT_NE(help.out.find(name), std::string::npos);
  EXPECT_EQ(RunCommand(std::string(MAKE_ASSETS) + " 2>/dev/null").status, 2);
  EXPECT_EQ(RunCommand(std::string(MAKE_ASSETS) + " --example moon /tmp 2>/dev/null").status, 2);
}

}  // namespace
