/*
 * Runs the place command of the built program as a child process and checks its exit status, JSON
 * and messages. scene() writes a scene with a ground triangle and a scatter node beside the files
 * SetUp puts in the folder, place() runs the command on it, and the tests read the instances from
 * the parsed output. The scene, proxy and error files have fixed names, so a later write replaces
 * an earlier one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "support/plugin_fixture.h"
#include "support/proxy_fixture.h"

namespace {

namespace fs = std::filesystem;

class PlaceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pelagon_place_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A right triangle with legs of 4 along x and y, so a point on it has x >= 0, y >= 0 and x + y
    // <= 4.
    write("tri.obj", "v 0 0 0\nv 4 0 0\nv 0 4 0\nf 1 2 3\n");
    ASSERT_TRUE(WriteProxyFile((dir / "box.vrmesh").string(), {{BoxVoxel({{-1, -1, 0}, {1, 1, 2}})}}));
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream((dir / name).string(), std::ios::binary) << text;
    return (dir / name).string();
  }
  // Exit status, standard output and standard error of `pelagon place ARGS`.
  struct Run {
    int status;
    std::string out, err;
  };
  // Standard error goes to a file through the shell's redirection, which keeps it apart from the
  // output RunCommand returns. The next run overwrites that file, so it is read back at once.
  Run place(const std::string& args) {
    const std::string errFile = (dir / "stderr.txt").string();
    const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + " place " + args + " 2>" + errFile);
    std::ifstream in(errFile);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {r.status, r.out, err};
  }
  // Both arguments are pasted into the JSON as they are: scatterExtra follows the last member of
  // the scatter object and moreNodes the last node, so text passed in either must begin with a
  // comma.
  std::string scene(const std::string& scatterExtra, const std::string& moreNodes = "") {
    return write("scene.json", R"({"nodes": [{"name": "ground", "object": {"type": "mesh", "file": "tri.obj"}},
      {"name": "scatter", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh")" +
                                   scatterExtra + "}}" + moreNodes + "]}");
  }
  fs::path dir;
};

TEST_F(PlaceCommandTest, WritesTheInstancesFirstPlacedFirst) {
  const std::string path = scene(R"(, "previewCount": 25, "seed": 4, "rotateZ": 90, "moveZTo": 1)");
  const Run run = place(path + " --json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const nlohmann::json out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["node"], "scatter");
  EXPECT_EQ(out["mode"], "viewport");
  ASSERT_EQ(out["instances"].size(), 25u);  // one triangle: exactly previewCount
  for (const auto& instance : out["instances"]) {
    ASSERT_EQ(instance["tm"].size(), 4u);
    EXPECT_FALSE(instance.contains("sample"));
    // Row 3 of the transform is the translation. Its x and y must lie on the triangle, with 1e-5
    // allowed for rounding, and z between 0 and the moveZTo of 1.
    const auto& pos = instance["tm"][3];
    EXPECT_GE(pos[0].get<double>(), -1e-5);
    EXPECT_GE(pos[1].get<double>(), -1e-5);
    EXPECT_LE(pos[0].get<double>() + pos[1].get<double>(), 4 + 1e-5);
    EXPECT_GE(pos[2].get<double>(), 0.0);
    EXPECT_LE(pos[2].get<double>(), 1.0);
  }
  // The same scene twice gives the same bytes.
  EXPECT_EQ(place(path + " --json").out, run.out);
}

// A constant mask of 0 with minScale 0 brings the scale to zero. Such instances are left out, and
// the command still succeeds with an empty list. The scene is written in full because it needs a
// maps member beside nodes.
TEST_F(PlaceCommandTest, AZeroScaleYieldsNoInstanceRatherThanANaN) {
  const std::string path = write("zero.json", R"({"maps": {"zero": {"type": "constant", "value": 0}},
    "nodes": [{"name": "ground", "object": {"type": "mesh", "file": "tri.obj"}},
      {"name": "scatter", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh",
       "previewCount": 20, "moveXTo": 1, "scaleMask": "zero", "minScale": 0}}]})");
  const Run run = place(path + " --json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("nan"), std::string::npos);
  EXPECT_EQ(run.out.find("inf"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::parse(run.out)["instances"].empty());
}

TEST_F(PlaceCommandTest, ChoosesTheNodeAndRefusesWhatItCannotPlace) {
  // The second node asks for 3 instances, so a count of 3 shows that it was the one placed.
  const std::string two = scene("", R"(, {"name": "second", "object": {"type": "pelagon", "surface": "ground",
      "proxyFile": "box.vrmesh", "previewCount": 3}})");
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* message;  // on stderr; none for a success
  };
  const Case kCases[] = {
      {"named node", two + " --node second --json", 0, nullptr},
      {"several without --node", two + " --json", 1, "choose one with --node"},
      {"not a scatter node", two + " --node ground --json", 1, "the node \"ground\" is not a scatter object"},
      {"no such node", two + " --node nobody --json", 1, "no node is named \"nobody\""},
      {"without --json, still JSON", two + " --node second", 0, nullptr},
      {"missing scene", (dir / "none.json").string() + " --json", 1, "cannot open the scene file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Run run = place(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.message == nullptr) {
      EXPECT_EQ(nlohmann::json::parse(run.out)["instances"].size(), 3u);
      continue;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // A refused scene file: one line naming the file, no JSON.
  const Run bad = place(scene(R"(, "seed": -1)") + " --json");
  // The refused scene is written only after the loop, because scene() replaces scene.json, the
  // file the table's paths point to. The scatter object is nodes[1], as the ground comes first.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("scene.json: nodes[1].object.seed: -1 is out of range"), std::string::npos) << bad.err;
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1);
}

}  // namespace

namespace {

TEST_F(PlaceCommandTest, RenderModeWritesTheFramesGenerationWithSamples) {
  // Three frames of the box, so two samples play frames 0 and 1 out of step.
  std::vector<ProxyFrameData> frames;
  // Frame f is a box from z = f to f + 2, so the three frames differ. They replace the
  // single-frame box.vrmesh from SetUp.
  for (int f = 0; f < 3; ++f) frames.push_back({BoxVoxel({{-1, -1, float(f)}, {1, 1, float(f) + 2}})});
  ASSERT_TRUE(WriteProxyFile((dir / "box.vrmesh").string(), frames));
  // The render takes its number from count and the viewport from previewCount; with both at 30 the
  // two outputs can be compared instance by instance.
  const std::string path = scene(R"(, "count": 30, "previewCount": 30, "samples": 2, "loopMode": 0)");
  const Run run = place(path + " --render --frame 1 --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["mode"], "render");
  EXPECT_EQ(out["frame"], 1);
  EXPECT_EQ(out["samples"], nlohmann::json::parse("[1, 0]"));
  ASSERT_EQ(out["instances"].size(), 30u);  // one triangle: exactly count
  std::set<int> used;
  for (const auto& instance : out["instances"]) used.insert(instance["sample"].get<int>());
  EXPECT_EQ(used, (std::set<int>{0, 1}));
  // Up to the first accepted candidate the render follows the preview; the sample
  // draw then shifts every later candidate's numbers.
  const nlohmann::json viewport = nlohmann::json::parse(place(path + " --json").out);
  EXPECT_EQ(viewport["instances"][0]["tm"], out["instances"][0]["tm"]);
  EXPECT_NE(viewport["instances"][1]["tm"], out["instances"][1]["tm"]);

  struct Case {
    const char* args;
    int status;
  };
  // Status 2 is for a wrong command line, here --frame without --render and a frame that is not a
  // number. Status 1, below, is for a valid command line whose proxy file is gone.
  for (const Case& c : {Case{" --frame 1 --json", 2}, Case{" --render --frame x --json", 2}}) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(place(path + c.args).status, c.status);
  }
  fs::remove(dir / "box.vrmesh");
  const Run missing = place(path + " --render --json");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("box.vrmesh"), std::string::npos) << missing.err;
}

}  // namespace
