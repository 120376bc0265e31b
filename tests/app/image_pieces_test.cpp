// Tiles, crops and their join, run as the program: pieces joined equal the whole
// image pixel for pixel in PNG and EXR, the tile grid covers every pixel once, join
// refuses what does not make one picture, and the EXR holds depth and one id per
// instance as OpenEXR's own exrheader reads it. The progress line shows only on a
// terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/tile_grid.h"
#include "renderer/exr_image.h"
#include "renderer/image.h"
#include "scatter_scene.h"
#include "stored_pixels.h"
#include "support/run_command.h"

namespace fs = std::filesystem;

namespace {

// The tests put the paths of this folder into shell commands unquoted, so its name has to stay
// free of spaces and quotes.
class ImagePieces : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("image_pieces_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    scene = WriteScatterScene(dir, 4);
    // A fatal failure in SetUp keeps the test's body from running, so no test goes on without a
    // scene.
    ASSERT_FALSE(scene.empty());
  }
  void TearDown() override { fs::remove_all(dir); }
  CommandOutput pelagon(const std::string& args) { return RunCommand(std::string(PELAGON_CLI) + " " + args + " 2>&1"); }
  // Renders the scene with the arguments to dir/name and returns the path.
  std::string render(const std::string& name, const std::string& args = "", const std::string& sceneFile = "") {
    // An empty sceneFile stands for the fixture's own scene. The check below cannot be an ASSERT,
    // since that needs a function returning void; after a failed render the path is still
    // returned, and the caller fails when it reads the file.
    const std::string path = (dir / name).string();
    const CommandOutput r = pelagon("render " + (sceneFile.empty() ? scene : sceneFile) + " -o " + path + " " + args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    return path;
  }
  fs::path dir;
  std::string scene;
};

// Each case cuts the 64 x 48 image another way, renders the pieces one by one, joins them and
// compares the result with a single render of the whole.
TEST_F(ImagePieces, TilesAndCropsJoinToTheWholeImagePixelForPixel) {
  struct Case {
    const char* name;
    std::vector<std::string> pieceArgs;
  };
  // Regions are x0,y0,x1,y1 with the end left out, and each case has to cover all 3072 pixels
  // once. The three crops hold 64 x 20 + 30 x 28 + 34 x 28 = 1280 + 840 + 952 = 3072. In the last
  // case tile 1/2 is the left half, columns 0 to 31, and the crops share the right one. Seven
  // columns do not divide 64 evenly, so those tiles differ in width.
  const Case kCases[] = {
      {"one tile", {"--tile 1/1"}},
      {"a 2 x 2 grid", {"--tile 1/4", "--tile 2/4", "--tile 3/4", "--tile 4/4"}},
      {"a prime count: 7 columns",
       {"--tile 1/7", "--tile 2/7", "--tile 3/7", "--tile 4/7", "--tile 5/7", "--tile 6/7", "--tile 7/7"}},
      {"crops of any shape", {"--region 0,0,64,20", "--region 0,20,30,48", "--region 30,20,64,48"}},
      {"tiles and crops together", {"--tile 1/2", "--region 32,0,64,30", "--region 32,30,64,48"}},
  };
  for (const char* extension : {".png", ".exr"}) {
    const std::string whole = render(std::string("whole") + extension);
    const Stored wholePixels = ReadStored(whole);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " " + extension);
      std::string pieces;
      for (size_t i = 0; i < c.pieceArgs.size(); ++i) {
        // The pieces set a thread count and the whole image does not, so the comparison also fails
        // if pixels depend on the number of threads. The piece names are used again by the next
        // case, which is fine because each case joins its pieces before that.
        pieces += " " + render("piece" + std::to_string(i) + extension, c.pieceArgs[i] + " --threads 3");
      }
      const std::string joined = (dir / (std::string("joined") + extension)).string();
      const CommandOutput r = pelagon("join" + pieces + " -o " + joined);
      ASSERT_EQ(r.status, 0) << r.out;
      ExpectSamePixels(ReadStored(joined), wholePixels);
    }
  }
}

TEST(TileGrid, IsNearSquareAndCoversEveryPixelOnce) {
  struct Case {
    int count, columns, rows;
  };
  // In each row the count is columns times rows, with columns at least as many as rows and the two
  // as close as whole factors allow: 12 gives 4 x 3 and not 6 x 2, while the prime 7 leaves only 7
  // x 1.
  const Case kCases[] = {{1, 1, 1}, {2, 2, 1}, {4, 2, 2},  {6, 3, 2}, {7, 7, 1},
                         {8, 4, 2}, {9, 3, 3}, {12, 4, 3}, {64, 8, 8}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    const TileGrid grid = GridOf(c.count);
    EXPECT_EQ(grid.columns, c.columns);
    EXPECT_EQ(grid.rows, c.rows);
    // The sizes include tight and uneven fits: 64 tiles on 8 x 8 leave one pixel for each, and 8
    // rows of tiles on a height of 9 cannot all be equal.
    for (const auto& [width, height] : {std::pair{64, 48}, std::pair{8, 8}, std::pair{100, 9}}) {
      if (grid.columns > width || grid.rows > height) continue;
      std::vector<int> covered(size_t(width) * height, 0);
      for (int i = 1; i <= c.count; ++i) {
        // Tiles are numbered from 1, as in --tile I/N.
        const VUtils::RenderRegion r = TileRegion({i, c.count}, width, height);
        // The region's end is exclusive, so x0 < x1 and y0 < y1 mean that no tile is empty.
        ASSERT_LT(r.x0, r.x1);
        ASSERT_LT(r.y0, r.y1);
        for (int y = r.y0; y < r.y1; ++y) {
          for (int x = r.x0; x < r.x1; ++x) ++covered[size_t(y) * width + x];
        }
      }
      // A pixel that was missed counts 0 and one covered twice counts 2. Either makes the number
      // of ones fall short of width x height, so one comparison finds both gaps and overlaps.
      EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), width * height) << width << "x" << height;
    }
  }
}

TEST_F(ImagePieces, RenderRefusesTilesThatAreNotOfItsGrid) {
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  // Besides malformed numbers, the rows cover a tile count over the 4096 limit, an 8x8 grid on an
  // image only 4 pixels wide, and a tile combined with a region, which exclude each other.
  const Case kCases[] = {
      {"--tile 0/4", 2, "1 <= I <= N"},
      {"--tile 5/4", 2, "1 <= I <= N"},
      {"--tile 3", 2, "I/N"},
      {"--tile 1/4x", 2, "I/N"},
      {"--tile 1/5000", 2, "4096"},
      {"--tile 2/64 --width 4", 2, "8x8"},
      {"--tile 1/4 --region 0,0,2,2", 2, "excludes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const CommandOutput r = pelagon("render " + scene + " -o " + (dir / "bad.png").string() + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
  }
}

TEST_F(ImagePieces, JoinRefusesPiecesThatDoNotMakeOnePicture) {
  // Index 0 stays unused, so that tiles[i] is the file of tile i.
  std::string tiles[5];
  for (int i = 1; i <= 4; ++i)
    tiles[i] = render("tile" + std::to_string(i) + ".png", "--tile " + std::to_string(i) + "/4");
  const std::string all = tiles[1] + " " + tiles[2] + " " + tiles[3] + " " + tiles[4];
  const std::string exrTile = render("tile1.exr", "--tile 1/4");
  // This piece and the two after it take the place of tile 4, and each differs from it in one
  // thing: image width, frame or samples per pixel. A refusal can then only come from that
  // difference.
  const std::string narrow = render("narrow.png", "--tile 4/4 --width 32");
  const std::string frame3 = render("frame3.png", "--tile 4/4 --frame 3");
  const std::string moreSamples = render("spp3.png", "--tile 4/4 --spp 3");
  // These 10 x 10 pixels lie inside tile 1, which covers 32 x 24 from the same corner.
  const std::string corner = render("corner.png", "--region 0,0,10,10");
  const std::string preview = (dir / "preview.png").string();
  // A preview is a readable PNG that does not say which pixels of a picture it holds, unlike the
  // output of render.
  ASSERT_EQ(pelagon("preview " + scene + " -o " + preview).status, 0);
  std::ofstream(dir / "text.png") << "not an image";
  struct Case {
    const char* name;
    std::string pieces, output, message;
    // Pieces that do not fit together end with status 1; only the output name with an unknown
    // format is a usage error, 2.
    int status = 1;
  };
  const std::string out = (dir / "out.png").string();
  // The missing tile leaves a quarter of the image empty: 32 x 24 = 768 pixels. The overlap has to
  // name the piece that already holds the pixels, here tile 1.
  const Case kCases[] = {
      {"a tile missing", tiles[1] + " " + tiles[2] + " " + tiles[4], out, "no piece holds 768 pixels"},
      {"overlapping pieces", all + " " + corner, out, "overlaps " + tiles[1]},
      {"a piece of another size", tiles[1] + " " + tiles[2] + " " + tiles[3] + " " + narrow, out,
       "is a piece of a 32x48 image"},
      {"pieces of two formats", exrTile + " " + tiles[2] + " " + tiles[3] + " " + tiles[4], (dir / "out.exr").string(),
       "is PNG and " + exrTile + " is EXR"},
      {"an output of another format", all, (dir / "out.exr").string(), "names a EXR file, but the pieces are PNG"},
      {"an output of no image format", all, (dir / "out.jpg").string(), "\".jpg\" is not a format written here", 2},
      {"a piece of another frame", tiles[1] + " " + tiles[2] + " " + tiles[3] + " " + frame3, out, "is of frame 3 and"},
      {"a piece with other samples", tiles[1] + " " + tiles[2] + " " + tiles[3] + " " + moreSamples, out,
       "other samples per pixel"},
      {"an image that is no piece", all + " " + preview, out, "says not which pixels"},
      {"a file that is no image", all + " " + (dir / "text.png").string(), out, "not a PNG file"},
      {"a piece that does not exist", all + " " + (dir / "none.png").string(), out, "cannot be read"},
      {"the output among the pieces", all, tiles[4], "output is the same file as an input"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CommandOutput r = pelagon("join " + c.pieces + " -o " + c.output);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // A refused join must not leave an output that could pass for a finished picture.
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_FALSE(fs::exists(dir / "out.exr"));
  }
  EXPECT_EQ(ReadStored(tiles[4]).width, 32);  // the piece named as output is untouched
}

// The line of exrheader's output that starts with start.
std::string ExrHeaderLine(const std::string& header, const std::string& start) {
  // Takes the first match anywhere in the text and cuts it at the end of its line, or at the end
  // of the text if no newline follows. Without a match the result is empty, so a comparison with
  // the expected line fails.
  const size_t at = header.find(start);
  return at == std::string::npos ? "" : header.substr(at, header.find('\n', at) - at);
}

TEST_F(ImagePieces, ExrHoldsLinearColourDepthAndOneIdPerInstance) {
  if (RunCommand("command -v exrheader").status != 0) GTEST_SKIP() << "exrheader (Debian's openexr) is not installed";
  const std::string whole = render("whole.exr");
  const std::string crop = render("crop.exr", "--region 10,5,50,40");
  const CommandOutput header = RunCommand("exrheader " + crop);
  ASSERT_EQ(header.status, 0) << header.out;
  for (const char* channel :
       {"    A, 16-bit floating-point, sampling 1 1", "    B, 16-bit floating-point", "    G, 16-bit floating-point",
        "    R, 16-bit floating-point", "    Z, 32-bit floating-point", "    instanceId, 32-bit unsigned integer"}) {
    EXPECT_NE(header.out.find(channel), std::string::npos) << channel << "\n" << header.out;
  }
  // OpenEXR's windows include their last pixel, while --region leaves its end out: 10,5,50,40
  // becomes (10 5) - (49 39). The display window below keeps the size of the whole image, 64 x 48,
  // even for a crop.
  EXPECT_EQ(ExrHeaderLine(header.out, "dataWindow"), "dataWindow (type box2i): (10 5) - (49 39)");
  EXPECT_EQ(ExrHeaderLine(header.out, "displayWindow"), "displayWindow (type box2i): (0 0) - (63 47)");
  EXPECT_EQ(ExrHeaderLine(RunCommand("exrheader " + whole).out, "dataWindow"),
            "dataWindow (type box2i): (0 0) - (63 47)");

  // Seen from straight above: sky at the borders, the ground, and the instances.
  const CommandOutput placed = pelagon("place " + scene + " --render --json");
  ASSERT_EQ(placed.status, 0) << placed.out;
  size_t instanceCount = 0;
  // Every instance in the JSON is counted by its "tm" key; the search resumes one character after
  // each hit.
  for (size_t at = placed.out.find("\"tm\""); at != std::string::npos; at = placed.out.find("\"tm\"", at + 1)) {
    ++instanceCount;
  }
  ASSERT_EQ(instanceCount, 4u);
  const VUtils::ExrFile exr = VUtils::ReadExr(whole);
  ASSERT_EQ(exr.error, "");
  const VUtils::ExrPixels& p = exr.pixels;
  auto half = [](uint16_t bits) {
    Imath::half h;
    // The file's 16 bits are the half's pattern, not its value. Building the half from the integer
    // would convert the number instead.
    h.setBits(bits);
    return float(h);
  };
  // Inside an instance's patch (not at its edge, where the pixel mixes it with the
  // ground) the colour is the blue of its material.
  auto interior = [&](int x, int y) {
    const uint32_t id = p.instanceIds[size_t(y) * p.width + x];
    // All four neighbours have to carry the same id. A neighbour beyond the image counts as an
    // edge, so pixels on the border are never interior.
    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height || p.instanceIds[size_t(ny) * p.width + nx] != id) {
        return false;
      }
    }
    return true;
  };
  std::set<uint32_t> ids;
  size_t skyPixels = 0, groundPixels = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const size_t i = size_t(y) * p.width + x;
      const float depth = p.depth[i];
      const uint32_t id = p.instanceIds[i];
      // Sky and ground both have id 0, so depth tells them apart: a ray that meets nothing has
      // infinite depth. This has to be tested before the id.
      if (std::isinf(depth)) {
        EXPECT_EQ(id, 0u) << "sky";
        ++skyPixels;
      } else if (id == 0) {
        // The ground is flat and seen from straight above, so its depth is the same 16 everywhere,
        // not growing towards the borders as a distance along slanted rays would.
        EXPECT_NEAR(depth, 16.f, 0.01f) << "ground";
        ++groundPixels;
      } else {
        ids.insert(id);
        // The boxes stand on the ground, so they are nearer than 16, but by no more than 16 -
        // 14.79 = 1.21.
        EXPECT_GE(depth, 14.79f) << "a box";
        EXPECT_LT(depth, 16.f) << "a box";
        if (interior(x, y)) {
          // Each pixel has four values in the order red, green, blue, alpha, so offset 2 is blue
          // and offset 0 red.
          EXPECT_GT(half(p.rgba[4 * i + 2]), 2 * half(p.rgba[4 * i])) << "a blue box";
        }
      }
      EXPECT_EQ(half(p.rgba[4 * i + 3]), 1.f);
    }
  }
  EXPECT_GT(skyPixels, 0u);
  EXPECT_GT(groundPixels, 0u);
  // As many different ids as instances means that no two instances share one and that each is seen
  // in at least one pixel.
  EXPECT_EQ(ids.size(), instanceCount);
}

TEST_F(ImagePieces, TheProgressLineShowsOnATerminalOnly) {
  // The order of the redirections matters: stderr first goes to the captured pipe, then stdout
  // alone is dropped. The other way round both would vanish and the check for silence would prove
  // nothing.
  const CommandOutput quiet = RunCommand(std::string(PELAGON_CLI) + " render " + scene + " -o " +
                                         (dir / "quiet.png").string() + " 2>&1 >/dev/null");
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");  // nothing on stderr
  if (RunCommand("command -v script").status != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  // script gives the program a terminal and copies what it wrote there.
  struct Case {
    std::string args;
    std::vector<std::string> shown;
  };
  // One triangle is enough for a proxy. The same file is passed twice below to make two frames, so
  // that the line can reach 2/2.
  std::ofstream(dir / "tri.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const Case kCases[] = {
      {"render " + scene + " -o " + (dir / "tty.png").string() + " --frames 1-2",
       {"frame 2/2", "tiles 4/4", "Mrays/s", "100%", "in all"}},
      {"proxy convert " + (dir / "tri.obj").string() + " " + (dir / "tri.obj").string() + " -o " +
           (dir / "tri.vrmesh").string(),
       {"frame 2/2", "voxels 1/1", "100%"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    // With -e script returns the program's own exit status, which the next check relies on; -q
    // leaves out script's own messages, and its record goes to /dev/null. The command stands in
    // single quotes, so the arguments must not contain any.
    const CommandOutput r = RunCommand("script -qec '" + std::string(PELAGON_CLI) + " " + c.args + "' /dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const std::string& text : c.shown) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

}  // namespace
