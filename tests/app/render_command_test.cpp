// pelagon render on small scenes that the test writes: images and crops, numbered
// frames, the statistics and the refusal of bad options and frames; outputs that cannot be
// written, renders that share an output, and runs ended by signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/plugin_fixture.h"
#include "support/png_reader.h"
#include "support/proxy_fixture.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// Starts the program with the arguments, its output discarded and the signals it
// handles set to their defaults (a test runner may have left them ignored); the
// process id, or -1.
pid_t StartPelagon(const std::vector<std::string>& args) {
  std::vector<std::string> words = {PELAGON_CLI};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// The wait status of a started process once it has ended.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Files in the folder that are unfinished outputs: "<name>.partial-<process>-<serial>".
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".partial-") != std::string::npos) names.push_back(name);
  }
  return names;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("render_command_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "scene.json") << R"({
      "materials": {"red": {"diffuse": [0.8, 0.1, 0.1]}},
      "nodes": [
        {"name": "ground", "object": {"type": "plane", "width": 20, "length": 20}},
        {"name": "ball", "object": {"type": "sphere", "radius": 2, "segments": 24},
         "transform": {"translate": [0, 0, 2]}, "material": "red"}],
      "camera": {"position": [0, -14, 8], "target": [0, 0, 1], "fov": 45},
      "render": {"width": 48, "height": 32, "spp": 2}})";
  }
  void TearDown() override { fs::remove_all(dir); }
  CommandOutput render(const std::string& args, const std::string& shellPrefix = "") {
    return RunCommand(shellPrefix + std::string(PELAGON_CLI) + " render " + scene() + " " + args + " 2>&1");
  }
  std::string scene() const { return (dir / "scene.json").string(); }
  fs::path dir;
};

TEST_F(RenderCommand, WritesTheImageAndACropWithTheSamePixels) {
  const std::string whole = (dir / "whole.png").string(), crop = (dir / "crop.png").string();
  const CommandOutput a = render("-o " + whole + " --stats");
  ASSERT_EQ(a.status, 0) << a.out;
  for (const char* key : {"instances: ", "primitives: 2", "voxels loaded: 2",
                          "bytes loaded: ", "rays traced: ", "rays per second: ", "peak memory: ", "trace time: "}) {
    EXPECT_NE(a.out.find(key), std::string::npos) << key << "\n" << a.out;
  }
  const CommandOutput b = render("-o " + crop + " --region 10,4,40,30 --threads 3");
  ASSERT_EQ(b.status, 0) << b.out;
  Png w, c;
  ASSERT_TRUE(ReadPng(whole, w));
  ASSERT_TRUE(ReadPng(crop, c));
  EXPECT_EQ(w.width, 48u);
  EXPECT_EQ(w.height, 32u);
  ASSERT_EQ(c.width, 30u);
  ASSERT_EQ(c.height, 26u);
  for (unsigned y = 0; y < c.height; ++y) {
    for (unsigned x = 0; x < 3 * c.width; ++x) {
      ASSERT_EQ(c.rgb[3 * c.width * y + x], w.rgb[3 * w.width * (y + 4) + x + 30]) << x << "," << y;
    }
  }
  // The red ball sits in the middle of the picture.
  const unsigned char* middle = &w.rgb[3 * (w.width * 14 + 24)];
  EXPECT_GT(middle[0], 2 * middle[1]);
}

TEST_F(RenderCommand, FrameRangeWritesNumberedFiles) {
  const CommandOutput r = render("-o " + (dir / "anim.png").string() + " --frames 3-4 --width 8 --height 6");
  ASSERT_EQ(r.status, 0) << r.out;
  Png p;
  EXPECT_TRUE(ReadPng((dir / "anim.0003.png").string(), p));
  EXPECT_EQ(p.width, 8u);
  EXPECT_TRUE(ReadPng((dir / "anim.0004.png").string(), p));
  EXPECT_FALSE(fs::exists(dir / "anim.png"));
}

TEST_F(RenderCommand, RefusesBadOptionsNamingThem) {
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"--region 0,0,49,10", 2, "--region"},
      {"--region 5,5,5,9", 2, "--region"},
      {"--region 1,2,3", 2, "x0,y0,x1,y1"},
      {"--spp 0", 2, "--spp"},
      {"--width 20000", 2, "16384"},
      {"--frames 5-2", 2, "--frames"},
      {"--frame 1 --frames 1-2", 2, ""},
      {"--voxel-memory 0", 2, "--voxel-memory"},
      {"--voxel-memory -5", 2, "--voxel-memory"},
      {"--voxel-memory 1.5G", 2, "--voxel-memory"},
      {"--voxel-memory 12X", 2, "--voxel-memory"},
      {"--voxel-memory 12KB", 2, "--voxel-memory"},
      {"--voxel-memory 99999999999999999999", 2, "--voxel-memory"},
      {"--voxel-memory 17179869184G", 2, "--voxel-memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandOutput r = render(std::string("-o ") + (dir / "bad.png").string() + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
  }
  const CommandOutput missing =
      RunCommand(std::string(PELAGON_CLI) + " render " + (dir / "none.json").string() + " 2>&1");
  EXPECT_EQ(missing.status, 1) << missing.out;
}

// The number after "key: " on its own line of the statistics.
uint64_t Stat(const std::string& out, const std::string& key) {
  const size_t at = out.find("\n" + key + ": ");
  return at == std::string::npos ? ~uint64_t(0) : std::stoull(out.substr(at + key.size() + 3));
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(RenderCommand, TheVoxelMemoryBudgetBoundsWhatAProxyLoads) {
  // A table that names one block two thousand times: the block loads once, and a
  // budget too small for it leaves it out of the image with one warning.
  ASSERT_TRUE(WriteProxyNamingBlocks((dir / "shared.vrmesh").string(),
                                     {BoxVoxel({{-0.3f, -0.3f, 0}, {0.3f, 0.3f, 0.6f}})}, std::vector<int>(2000, 0)));
  std::ofstream(dir / "scatter.json") << R"({
      "nodes": [
        {"name": "ground", "object": {"type": "plane", "width": 10, "length": 10}},
        {"name": "scatter", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "shared.vrmesh",
                                       "count": 30, "seed": 5}}],
      "camera": {"position": [0, -12, 8], "target": [0, 0, 0], "fov": 45},
      "render": {"width": 64, "height": 36, "spp": 1}})";
  struct Case {
    const char* size;
    uint64_t bytes;
    bool fits;
  };
  const Case kCases[] = {
      {"1M", 1 << 20, true}, {"64k", 64 << 10, true}, {"2G", uint64_t(2) << 30, true}, {"1000", 1000, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    const CommandOutput r =
        RunCommand(std::string(PELAGON_CLI) + " render " + (dir / "scatter.json").string() + " -o " +
                   (dir / "scatter.png").string() + " --stats --voxel-memory " + c.size + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Stat(r.out, "voxel memory budget"), c.bytes) << r.out;
    EXPECT_LE(Stat(r.out, "voxel memory peak"), c.bytes) << r.out;
    EXPECT_GE(Stat(r.out, "voxels loaded"), 2000u) << r.out;  // the rays reach every entry
    // One block of a box and its tree, not two thousand.
    EXPECT_LT(Stat(r.out, "bytes loaded"), 2000u) << r.out;
    EXPECT_EQ(Stat(r.out, "voxels released"), 0u) << r.out;
    EXPECT_EQ(Stat(r.out, "voxels not loaded"), c.fits ? 0u : 1u) << r.out;
    EXPECT_EQ(Count(r.out, "warning"), c.fits ? 0u : 1u) << r.out;
    if (!c.fits) {
      EXPECT_NE(r.out.find("--voxel-memory"), std::string::npos) << r.out;
    }
  }
}

TEST_F(RenderCommand, AProxyBeyondTheTraceableCoordinatesRendersWithoutItAndOneWarning) {
  // One voxel's box as a flipped byte leaves it: its corners at -3e38 and 3e38.
  ProxyVoxelData damaged = BoxVoxel({{-0.3f, -0.3f, 0}, {0.3f, 0.3f, 0.6f}});
  damaged.box = VUtils::Box{{-3e38f, -0.3f, 0}, {3e38f, 0.3f, 0.6f}};
  ASSERT_TRUE(WriteProxyFile((dir / "damaged.vrmesh").string(),
                             {{BoxVoxel({{-0.3f, -0.3f, 0}, {0.3f, 0.3f, 0.6f}}), damaged}}));
  std::ofstream(dir / "damaged.json") << R"({
      "nodes": [
        {"name": "ground", "object": {"type": "plane", "width": 10, "length": 10}},
        {"name": "scatter", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "damaged.vrmesh",
                                       "count": 30, "seed": 5}}],
      "camera": {"position": [0, -12, 8], "target": [0, 0, 0], "fov": 45},
      "render": {"width": 64, "height": 36, "spp": 1}})";
  const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + " render " + (dir / "damaged.json").string() + " -o " +
                                     (dir / "damaged.png").string() + " --stats 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(dir / "damaged.png"));
  EXPECT_EQ(Stat(r.out, "untraceable voxels"), 1u) << r.out;  // one source, one frame
  EXPECT_EQ(Stat(r.out, "untraceable instances"), 0u) << r.out;
  EXPECT_EQ(Count(r.out, "warning"), 1u) << r.out;
  EXPECT_NE(r.out.find("beyond the coordinates the renderer can trace"), std::string::npos) << r.out;
}

TEST_F(RenderCommand, AFrameThatCannotBeWrittenEndsTheRunNamingItsPathAndWhy) {
  fs::create_directories(dir / "anim.0001.png");
  std::ofstream(dir / "file") << "not a folder";
  struct Case {
    const char* name;
    std::string shellPrefix, output, named;
    int reason;
  };
  const Case kCases[] = {
      {"a file where the folder should be", "", (dir / "file/anim.png").string(), (dir / "file/anim.0001.png").string(),
       ENOTDIR},
      {"a folder where the first frame should be", "", (dir / "anim.png").string(), (dir / "anim.0001.png").string(),
       EISDIR},
      // The image is larger than the file may grow, so the write fails inside the
      // PNG library, which must not print its own line.
      {"a file size limit", "trap '' XFSZ; ulimit -f 1; exec ", (dir / "big.png").string(),
       (dir / "big.0001.png").string(), EFBIG},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CommandOutput r = render("-o " + c.output + " --frames 1-3 --width 200 --height 150", c.shellPrefix);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(Count(r.out, c.named), 1u) << r.out;
    EXPECT_NE(r.out.find(std::strerror(c.reason)), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libpng"), std::string::npos) << r.out;
    EXPECT_EQ(Count(r.out, "\n"), 1u) << r.out;
    EXPECT_TRUE(Temporaries(dir).empty());
  }
  // The run stopped at the frame that failed: the next one, which could have been
  // written, was not rendered.
  EXPECT_FALSE(fs::exists(dir / "anim.0002.png"));
  EXPECT_FALSE(fs::exists(dir / "big.0002.png"));
}

TEST_F(RenderCommand, TwoRendersToOneOutputLeaveOneWholeImageOfOneOfThem) {
  const std::vector<std::string> sizes[] = {{"--width", "640", "--height", "480"},
                                            {"--width", "480", "--height", "640"}};
  std::string references[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path reference = dir / ("reference" + std::to_string(i) + ".png");
    const CommandOutput r = render("-o " + reference.string() + " " + sizes[i][0] + " " + sizes[i][1] + " " +
                                   sizes[i][2] + " " + sizes[i][3]);
    ASSERT_EQ(r.status, 0) << r.out;
    references[i] = Bytes(reference);
  }
  const std::string shared = (dir / "shared.png").string();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args = {"render", scene(), "-o", shared};
      args.insert(args.end(), sizes[i].begin(), sizes[i].end());
      pids[i] = StartPelagon(args);
      ASSERT_GT(pids[i], 0);
    }
    for (pid_t pid : pids) {
      const int status = WaitFor(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string result = Bytes(shared);
    EXPECT_TRUE(result == references[0] || result == references[1]) << result.size() << " bytes";
    EXPECT_TRUE(Temporaries(dir).empty());
  }
}

TEST_F(RenderCommand, ASignalMidWriteRemovesTheTemporaryAndEndsTheRunAsTheSignalDoes) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    // Many large frames, so that the run is still writing one when the signal comes.
    const pid_t pid = StartPelagon({"render", scene(), "-o", (dir / "anim.png").string(), "--frames", "1-200",
                                    "--width", "1024", "--height", "768", "--spp", "1"});
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false, signalled = false;
    while (!ended && !signalled) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
      } else if (Temporaries(dir).empty()) {
        usleep(200);
      } else {
        // Held still, the run cannot finish the temporary seen before the signal comes.
        kill(pid, SIGSTOP);
        if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) {
          ended = true;
        } else {
          if (!Temporaries(dir).empty()) signalled = kill(pid, number) == 0;
          kill(pid, SIGCONT);
        }
      }
    }
    if (!ended) status = WaitFor(pid);
    ASSERT_TRUE(signalled) << "the run ended before a temporary was seen, status " << status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
    EXPECT_TRUE(Temporaries(dir).empty());
  }
}

// A frame whose time in ticks (frame x 160) does not fit, or a range too long to
// render, is a usage error before anything is read: such frames used to wrap to
// other times, never end or grow memory until the process was killed.
TEST_F(RenderCommand, RefusesFramesWhoseTimeDoesNotFit) {
  ASSERT_TRUE(WriteProxyFile((dir / "box.vrmesh").string(), {{BoxVoxel({{0, 0, 0}, {1, 1, 1}})}}));
  std::ofstream(dir / "scatter.json") << R"({"nodes": [
      {"name": "ground", "object": {"type": "plane", "width": 20, "length": 20}},
      {"name": "s", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh", "count": 3}}],
      "render": {"width": 8, "height": 6, "spp": 1}})";
  // The command and its options after the scene, renders written to f.png; a run
  // that does not stop fails by the timeout.
  auto run = [&](const std::string& command, const std::string& args) {
    const std::string output = command == "render" ? " -o " + (dir / "f.png").string() : "";
    return RunCommand("timeout 120 " + std::string(PELAGON_CLI) + " " + command + " " +
                      (dir / "scatter.json").string() + output + " " + args + " 2>&1");
  };
  struct Case {
    const char* command;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"render", "--frames=-2000000000-2000000000", "--frames: frame -2000000000 is out of range"},
      {"render", "--frames 2147483647-2147483647", "--frames: frame 2147483647 is out of range"},
      {"render", "--frames 13421772-13421773", "frame 13421773 is out of range: allowed are -13421772 to 13421772"},
      {"render", "--frames 0-100000", "0-100000 holds 100001 frames; allowed are at most 100000"},
      {"render", "--frame 13421773", "--frame: frame 13421773 is out of range: allowed are -13421772 to 13421772"},
      {"render", "--frame=-2147483648", "allowed are -13421772 to 13421772"},
      {"render", "--frame 99999999999", "allowed are -13421772 to 13421772"},
      {"place", "--json --render --frame 13421773", "--frame: frame 13421773 is out of range"},
      {"place", "--json --render --frame=-13421773", "allowed are -13421772 to 13421772"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const CommandOutput r = run(c.command, c.args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"instances\""), std::string::npos) << r.out;
  }
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".png") << entry.path();

  // The outermost frames whose time fits still render and place.
  const CommandOutput last = run("render", "--frames 13421771-13421772");
  EXPECT_EQ(last.status, 0) << last.out;
  EXPECT_TRUE(fs::exists(dir / "f.13421772.png"));
  const CommandOutput first = run("place", "--json --render --frame=-13421772");
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("\"frame\": -13421772"), std::string::npos) << first.out;
}

// Two quads side by side, the left of material "red paint", the right "blue" (a
// little raised, so that the proxy's box has a height).
constexpr const char* kTwoQuadsObj =
    "mtllib two.mtl\nv -2 -1 0\nv 0 -1 0\nv 0 1 0\nv -2 1 0\nv 0.01 -1 0\nv 2 -1 0\nv 2 1 0.01\nv 0.01 1 0\n"
    "usemtl red paint\nf 1 2 3 4\nusemtl blue\nf 5 6 7 8\n";

TEST_F(RenderCommand, AMultiMaterialShadesEachFaceWithTheSubMaterialOfItsNumber) {
  std::ofstream(dir / "two.obj") << kTwoQuadsObj;
  std::ofstream(dir / "two.mtl") << "newmtl red paint\nKd 0.8 0.1 0.1\nnewmtl blue\nKd 0.1 0.1 0.8\n";
  // proxy convert prints the multi material that the mtl file's colours make.
  const CommandOutput converted = RunCommand(std::string(PELAGON_CLI) + " proxy convert " + (dir / "two.obj").string() +
                                             " -o " + (dir / "two.vrmesh").string() + " --material-json");
  ASSERT_EQ(converted.status, 0) << converted.out;
  // The OBJ as a mesh node above the middle, and a scatter of the proxy below it.
  std::ofstream(dir / "multi.json") << R"({"materials": )" + nlohmann::json::parse(converted.out)["materials"].dump() +
                                           R"(,
      "nodes": [
        {"name": "mesh", "object": {"type": "mesh", "file": "two.obj"}, "material": "two",
         "transform": {"translate": [0, 3, 0]}},
        {"name": "spot", "object": {"type": "plane", "width": 0.5, "length": 0.5}, "transform": {"translate": [0, -3, 0]}},
        {"name": "scatter", "material": "two",
         "object": {"type": "pelagon", "surface": "spot", "proxyFile": "two.vrmesh", "count": 20, "rotateZ": 0}}],
      "camera": {"position": [0, 0, 14], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 50},
      "render": {"width": 120, "height": 120, "spp": 2}})";
  const std::string image = (dir / "multi.png").string();
  const CommandOutput r =
      RunCommand(std::string(PELAGON_CLI) + " render " + (dir / "multi.json").string() + " -o " + image + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  Png png;
  ASSERT_TRUE(ReadPng(image, png));
  // Left quads red, right quads blue: the mesh's above, the proxy instances' below.
  for (unsigned y : {35u, 85u}) {
    const unsigned char* left = &png.rgb[3 * (png.width * y + 45)];
    const unsigned char* right = &png.rgb[3 * (png.width * y + 75)];
    EXPECT_GT(left[0], 2 * left[2]) << y;
    EXPECT_GT(right[2], 2 * right[0]) << y;
  }
}

}  // namespace
