// pelagon rollup and pelagon ui run as a program on a small scene that the test
// writes: the page's image with its values, a script of user actions with an image
// of the panel and the viewport after every step, and refused scripts; the same for
// the page of the scene's scatter texture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/png_reader.h"
#include "support/proxy_fixture.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;

// Runs the command line program in a folder of its own and judges it by exit status, error text,
// images and params.json. SetUp writes two meshes, two proxy files and a scene that uses them;
// TearDown removes the folder with all output. RunScript saves a list of user actions, runs `ui`
// on the scene and returns the parameters left at the end, while the tests of refusals call
// pelagon directly to see the status. Pure red, green and blue wire colours let ColourPixels tell
// the scene's nodes apart in a viewport image.
class UiCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pelagon_ui_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The two squares lie to the right and left of the origin, x from 10 to 20 and from -20 to
    // -10. The camera looks straight down at the origin, so the middle of the 160 by 120 view,
    // pixel (80, 60), shows neither of them.
    write("ground.obj", "v 10 -5 0\nv 20 -5 0\nv 20 5 0\nv 10 5 0\nf 1 2 3 4\n");
    write("other.obj", "v -20 -5 0\nv -10 -5 0\nv -10 5 0\nv -20 5 0\nf 1 2 3 4\n");
    ASSERT_TRUE(WriteProxyFile((dir / "box.vrmesh").string(), {{BoxVoxel({{-1, -1, 0}, {1, 1, 2}})}}));
    ASSERT_TRUE(WriteProxyFile((dir / "small.vrmesh").string(), {{BoxVoxel({{0, 0, 0}, {0.5f, 0.5f, 0.5f}})}}));
    // File names are relative to the scene's folder, and the tests expect them back as full paths.
    // Amount2 is 0 so that the map "tint" starts as plain Color1, and the seed of 3 and the
    // preview count of 12 are the starting points for the values expected later.
    scene = write("scene.json", R"({
      "maps": {"spots": {"type": "noise", "size": 2},
               "tint": {"type": "pelagonTex", "Color1": [0.5, 0.5, 0.5], "Amount2": 0, "Seed": 3}},
      "nodes": [
        {"name": "ground", "object": {"type": "mesh", "file": "ground.obj"}, "wireColor": "#00FF00"},
        {"name": "other", "object": {"type": "mesh", "file": "other.obj"}, "wireColor": "#0000FF"},
        {"name": "scatter", "wireColor": "#FF0000", "object": {"type": "pelagon", "surface": "ground",
         "proxyFile": "box.vrmesh", "previewCount": 12, "seed": 3, "countMask": "spots"}}],
      "camera": {"position": [0, 0, 60], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 45},
      "render": {"width": 160, "height": 120}})");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream((dir / name).string(), std::ios::binary) << text;
    return (dir / name).string();
  }
  using Run = ProgramOutput;
  Run pelagon(const std::string& args) { return RunProgram(PELAGON_CLI, args, (dir / "stderr.txt").string()); }
  // Runs a script against the scene; the parameters it leaves, or null on failure.
  nlohmann::json RunScript(const std::string& steps, const std::string& out = "ui") {
    const std::string script = write("actions.json", steps);
    const Run run = pelagon("ui " + scene + " --script " + script + " -o " + (dir / out).string());
    // A wrong status does not stop the helper. If no params.json can be opened, the caller gets
    // null, and its is_object check then ends the test before a key is looked up.
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream in(dir / out / "params.json");
    return in ? nlohmann::json::parse(in) : nlohmann::json();
  }
  static int ColourPixels(const Png& png, int r, int g, int b) {
    int n = 0;
    // Three bytes make a pixel, and all three have to match exactly, so blended shades are not
    // counted. The bound on i + 2 also covers an empty image, which gives 0.
    for (size_t i = 0; i + 2 < png.rgb.size(); i += 3)
      n += png.rgb[i] == r && png.rgb[i + 1] == g && png.rgb[i + 2] == b;
    return n;
  }
  static bool Dark(const Png& png, int x, int y) {
    // Rows follow each other from the top without padding, three bytes a pixel. The caller must
    // pass a pixel inside the image, as nothing here checks it.
    const unsigned char* p = &png.rgb[(size_t(y) * png.width + x) * 3];
    return p[0] < 64 && p[1] < 64 && p[2] < 64;
  }

  fs::path dir;
  std::string scene;
};

TEST_F(UiCommandTest, RollupDrawsAPageWithItsValues) {
  struct Case {
    const char* args;
    unsigned width, height;
  };
  // All cases write the same page.png, so the checks after the loop see the page of the last one.
  // That case, without a dialog number, has to remain last; its size is that of dialog 114.
  const Case kCases[] = {{"--dialog 114", 162, 712}, {"--dialog 115", 162, 81}, {"", 162, 712}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const std::string image = (dir / "page.png").string();
    const Run run = pelagon(std::string("rollup ") + c.args + " -o " + image);
    ASSERT_EQ(run.status, 0) << run.err;
    Png png;
    ASSERT_TRUE(ReadPng(image, png));
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
  }
  // A new object starts "Z" (radio 1114 at 70, 38) and not "X" (12, 38): the dot
  // sits 5 pixels into each button's box.
  Png page;
  ASSERT_TRUE(ReadPng((dir / "page.png").string(), page));
  // Positions scale by 1.5 across, so 70 becomes 105 and 12 becomes 18, and 38 becomes 62 down.
  // With the further offsets the pixels read are (110, 70) for "Z" and (23, 70) for "X".
  EXPECT_TRUE(Dark(page, 105 + 5, 62 + 3 + 5));
  EXPECT_FALSE(Dark(page, 18 + 5, 62 + 3 + 5));
  // A scene's object shows its own values: another proxy path, another seed.
  ASSERT_EQ(pelagon("rollup " + scene + " -o " + (dir / "scene.png").string()).status, 0);
  Png fromScene;
  ASSERT_TRUE(ReadPng((dir / "scene.png").string(), fromScene));
  EXPECT_NE(fromScene.rgb, page.rgb);
  EXPECT_EQ(pelagon("rollup --dialog 124 -o " + (dir / "x.png").string()).status, 2);
}

TEST_F(UiCommandTest, RollupDrawsAMapsPageWithItsGridInTheDisplayGamma) {
  // Only Color1 has weight: every cell is its grey of a half.
  struct Case {
    const char* args;
    int grey;
  };
  // A half of 255 is 127.5, cut to 127. With a gamma of 2.2 it is 0.5 to the power 1 / 2.2, about
  // 0.73, which gives 186. The exact count of 300 * 300 means that the grid is filled and that no
  // pixel elsewhere on the page has this grey.
  const Case kCases[] = {{"", 127}, {" --gamma 2.2", 186}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const std::string image = (dir / "tint.png").string();
    const Run run = pelagon("rollup " + scene + " --map tint" + c.args + " -o " + image);
    ASSERT_EQ(run.status, 0) << run.err;
    Png png;
    ASSERT_TRUE(ReadPng(image, png));
    EXPECT_EQ(png.width, 326u);
    EXPECT_EQ(png.height, 424u);
    EXPECT_EQ(ColourPixels(png, c.grey, c.grey, c.grey), 300 * 300);
  }
  struct Refusal {
    const char* args;
    int status;
    const char* message;
  };
  // Status 1 stands for a request that the scene cannot meet, status 2 for options that are wrong
  // in themselves, whatever the scene holds.
  const Refusal kRefusals[] = {{" --map nope", 1, "no map is named \"nope\""},
                               {" --map spots", 1, "the map \"spots\" has no parameter page"},
                               {" --map tint --dialog 114", 2, "excludes"},
                               {" --map tint --gamma 0", 2, "gamma"}};
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.args);
    const Run run = pelagon("rollup " + scene + r.args + " -o " + (dir / "x.png").string());
    EXPECT_EQ(run.status, r.status);
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(pelagon("rollup --map tint -o " + (dir / "x.png").string()).status, 2);  // no scene
  // One check after all the refusals is enough, as they share the output name and none of them may
  // have written it.
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(UiCommandTest, UiWorksAMapsPageInTheMaterialEditor) {
  const std::string script = write("tint.json", R"([
    {"type": 1095, "text": "2"},
    {"color": 1023, "rgb": [0, 0, 255]},
    {"type": 1090, "text": "8"}
  ])");
  const Run run = pelagon("ui " + scene + " --map tint --script " + script + " -o " + (dir / "tint").string());
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream in(dir / "tint" / "params.json");
  const nlohmann::json result = nlohmann::json::parse(in);
  EXPECT_EQ(result["map"], "tint");
  EXPECT_EQ(result["parameters"]["Amount2"], 2);
  // A script gives colours from 0 to 255, the parameters hold them from 0 to 1, so 255 comes back
  // as 1.
  EXPECT_EQ(result["parameters"]["Color2"], nlohmann::json({0, 0, 1}));
  EXPECT_EQ(result["parameters"]["Seed"], 8);
  Png panel[4];
  // Three actions give four images: step 0 shows the page before the first action, and step n the
  // page after action n.
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(ReadPng((dir / "tint" / ("step-0" + std::to_string(step) + "-panel.png")).string(), panel[step]));
  }
  // The grey grid takes white in, then blue, then another seed's spread.
  EXPECT_EQ(ColourPixels(panel[0], 127, 127, 127), 300 * 300);
  for (int step = 1; step < 4; ++step) EXPECT_NE(panel[step].rgb, panel[step - 1].rgb) << step;
  // The object's own steps do not reach a map's page.
  const std::string create = write("create.json", R"([{"create": [80, 60]}])");
  const Run refused = pelagon("ui " + scene + " --map tint --script " + create + " -o " + (dir / "x").string());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("edits a map"), std::string::npos) << refused.err;
}

TEST_F(UiCommandTest, UiWritesThePanelAndViewportAfterEveryStep) {
  // Auto Update is off: the preview count waits for "Manual".
  const nlohmann::json result = RunScript(R"([
    {"type": 1073, "text": "4"},
    {"click": 1026},
    {"drag": 1091, "pixels": 2}
  ])");
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["node"], "scatter");
  EXPECT_EQ(result["parameters"]["previewCount"], 4);
  // The scene's seed of 3 plus 2 pixels at 6 each makes 15.
  EXPECT_EQ(result["parameters"]["seed"], 15);  // a scale of 6 per pixel
  EXPECT_EQ(result["parameters"]["surfaceNodeHandle"], "ground");
  EXPECT_EQ(result["parameters"]["countMask"], "spots");
  Png viewport[4], panel[4];
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    const std::string prefix = (dir / "ui" / ("step-0" + std::to_string(step) + "-")).string();
    ASSERT_TRUE(ReadPng(prefix + "viewport.png", viewport[step]));
    ASSERT_TRUE(ReadPng(prefix + "panel.png", panel[step]));
    EXPECT_EQ(viewport[step].width, 160u);
  }
  // Step 0 and the three actions end at step-03; a fourth action's image would mean that the
  // program counted a step too many.
  EXPECT_FALSE(fs::exists(dir / "ui" / "step-04-panel.png"));
  EXPECT_NE(panel[1].rgb, panel[0].rgb);        // the typed count shows
  EXPECT_EQ(viewport[1].rgb, viewport[0].rgb);  // ...but the dummies stay
  // Red is the wire colour of the scatter node, so these pixels measure how much of its preview is
  // drawn. The check for more than 0 below keeps an empty viewport from passing as "fewer".
  const int redBefore = ColourPixels(viewport[1], 255, 0, 0);
  const int redAfter = ColourPixels(viewport[2], 255, 0, 0);
  EXPECT_LT(redAfter, redBefore);  // Manual: 4 dummies where 12 were
  EXPECT_GT(redAfter, 0);
  EXPECT_EQ(viewport[3].rgb, viewport[2].rgb);  // a new seed waits as well
}

TEST_F(UiCommandTest, DialogAnswersPicksAndCreationReachTheObject) {
  struct Case {
    const char* name;
    std::string steps;
    const char* key;
    nlohmann::json value;
  };
  // Each case starts again from the scene on disk, as it runs the program anew. Cancelling a
  // dialog or right-clicking during a pick must leave the scene's own value, and "None" must come
  // back as a JSON null.
  const Case kCases[] = {
      {"pick another surface", R"([{"click": 1022}, {"viewport": "click", "node": "other"}])", "surfaceNodeHandle",
       "other"},
      {"a right click keeps the surface", R"([{"click": 1022}, {"viewport": "rightClick", "at": [80, 60]}])",
       "surfaceNodeHandle", "ground"},
      {"a proxy from the file dialog", R"([{"file": 1025, "path": "small.vrmesh"}])", "proxyFile",
       (dir / "small.vrmesh").string()},
      {"a cancelled file dialog", R"([{"file": 1025, "cancel": true}])", "proxyFile", (dir / "box.vrmesh").string()},
      {"None for the count mask", R"([{"browse": 1023, "none": true}])", "countMask", nullptr},
      {"a scale mask chosen", R"([{"browse": 1027, "map": "spots"}])", "scaleMask", "spots"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json result = RunScript(c.steps);
    ASSERT_TRUE(result.is_object());
    // The result is const, and looking up a missing key in a const nlohmann object is not allowed,
    // so a new case must name a parameter that params.json contains.
    EXPECT_EQ(result["parameters"][c.key], c.value);
  }
  // A click in the viewport creates a new scatter object, which the panel then edits.
  const nlohmann::json created = RunScript(R"([{"create": [80, 60]}, {"type": 1090, "text": "77"}])");
  ASSERT_TRUE(created.is_object());
  // Searching backwards from position 0 can match at the start alone, so this is a test for the
  // prefix and leaves the rest of the generated name open.
  EXPECT_EQ(created["node"].get<std::string>().rfind("Pelagon_", 0), 0u);
  EXPECT_EQ(created["parameters"]["seed"], 77);
}

TEST_F(UiCommandTest, RefusedScriptsSayWhichStepAndWhy) {
  struct Case {
    const char* name;
    std::string steps;
    int status;
    std::string message;
  };
  // Steps are counted from 0, so "[1]" is the second one. In that case the first step is a valid
  // click, yet the script as a whole must leave no params.json. The pixel (900, 10) lies outside
  // the view of 160 by 120.
  const Case kCases[] = {
      {"not a list", R"({"click": 1026})", 1, "array"},
      {"an unknown action", R"([{"click": 1026}, {"jump": 1}])", 1, "[1]"},
      {"no such control", R"([{"click": 4242}])", 1, "4242"},
      {"an unknown key", R"([{"click": 1026, "twice": true}])", 1, "twice"},
      {"a map the scene lacks", R"([{"browse": 1023, "map": "nope"}])", 1, "map"},
      {"a pixel outside the view", R"([{"viewport": "click", "at": [900, 10]}])", 1, "at"},
      {"malformed", R"([{"click": )", 1, "actions.json"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string script = write("actions.json", c.steps);
    const Run run = pelagon("ui " + scene + " --script " + script + " -o " + (dir / "refused").string());
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "refused" / "params.json"));
  }
  EXPECT_EQ(pelagon("ui " + scene + " -o " + (dir / "refused").string()).status, 2);  // no --script
}

}  // namespace
