// pelagon proxy info, dump and convert, run as a user runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "meshfile/def_mesh_file.h"
#include "renderer/voxel_hold.h"
#include "support/plugin_fixture.h"
#include "support/proxy_bytes.h"
#include "support/proxy_fixture.h"

namespace {

using nlohmann::json;
using VUtils::Box;
using VUtils::Vector;

// What one run left behind. The status starts at -1, a value that none of the expectations here
// accepts, so a result that was never filled in cannot pass for a finished run.
struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs pelagon with the arguments; stdout and stderr apart.
Ran Pelagon(const std::string& args) {
  // The command line has a single captured output, so stderr goes through a file of its own. That
  // file has to outlive the return statement, which reads it back. The arguments are pasted into
  // the command line unquoted, so a path with a space in it would split into two arguments.
  TempProxyFile errFile("stderr");
  const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + " " + args + " 2>" + errFile.path());
  std::ifstream in(errFile.path());
  return {r.status, r.out, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// Parses stdout of a run that should have succeeded. The status check is an EXPECT because a
// function that returns a value cannot use ASSERT. After a failed run the text is still parsed,
// and if it is empty the parser throws, which ends the test with the stderr text already reported.
json Json(const Ran& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out);
}

// Writes the bytes in memory order, two lowercase digits each, so comparing two results is a
// bit-for-bit comparison of the values. The bytes 1, 2, 3, 4 give "01020304", and zero bytes give
// an empty string.
std::string Hex(const void* data, size_t size) {
  std::string hex;
  // Two digits and the terminating zero that snprintf writes.
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof(digits), "%02x", static_cast<const uint8_t*>(data)[i]);
    hex += digits;
  }
  return hex;
}

// The inverse of Hex, for channel data read out of a dump. Digits that do not fill a whole T are
// dropped: with a 12-byte T, 24 digits give two values, no, one value per 24 digits, so 216 digits
// give nine.
template <typename T>
std::vector<T> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  std::vector<T> values(bytes.size() / sizeof(T));
  // An empty vector may hand out a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// Finds a channel by id, or gives null if the dump has none. The pointer goes into the dump passed
// in, so that dump must outlive it. Where a test passes a temporary, it may do no more than
// compare the result with null in the same statement.
const json* ChannelOf(const json& dump, int id) {
  for (const json& c : dump["channels"]) {
    if (c["id"] == id) return &c;
  }
  return nullptr;
}

// A folder for one test, removed with everything in it when the test ends, also when an ASSERT
// returns early.
class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    // The process id keeps test processes that run at the same time apart, and the serial number
    // keeps folders within one process apart.
    path_ = std::filesystem::temp_directory_path() /
            ("pelagon_proxy_cmd_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned. Binary mode and writing a std::string keep
    // zero bytes and line ends as given.
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  // Counts the direct entries of the folder, not those of subfolders. Tests use it to notice a
  // temporary file that a conversion left behind.
  size_t entryCount() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
  }

 private:
  std::filesystem::path path_;
};

// ---- info ----------------------------------------------------------------------

TEST(ProxyInfoTest, ListsFramesAndVoxelsOfAWrittenFile) {
  TempProxyFile file;
  ProxyVoxelData second = BoxVoxel({{2, 0, 0}, {3, 1, 1.5f}});
  // Replaces the flags of the box voxel, whose value is 1 as the first voxel shows. With 4 the
  // voxel no longer counts as geometry, which is why the readable listing below says 2 voxels but
  // 1 with geometry.
  second.flags = 4;
  ASSERT_TRUE(WriteProxyFile(file.path(),
                             {{BoxVoxel({{0, 0, 0}, {1, 1, 1}}), second}, {BoxVoxel({{-0.1f, 0, 0}, {1, 1, 1}})}}));
  const json info = Json(Pelagon("proxy info " + file.path() + " --json"));
  EXPECT_EQ(info["form"], "A");
  EXPECT_EQ(info["version"], 4096);
  ASSERT_EQ(info["frames"].size(), 2u);
  ASSERT_EQ(info["frames"][0]["voxels"].size(), 2u);
  ASSERT_EQ(info["frames"][1]["voxels"].size(), 1u);
  const json& v0 = info["frames"][0]["voxels"][0];
  // 19 is the header size: 7 bytes of magic, 4 of version and 8 of table offset.
  EXPECT_EQ(v0["offset"], 19);  // right after the header
  EXPECT_EQ(v0["flags"], 1);
  const json& v1 = info["frames"][0]["voxels"][1];
  EXPECT_GT(v1["offset"].get<uint64_t>(), 19u);
  EXPECT_EQ(v1["min"], json::parse("[2.0, 0.0, 0.0]"));
  EXPECT_EQ(v1["max"], json::parse("[3.0, 1.0, 1.5]"));
  EXPECT_EQ(v1["flags"], 4);
  // Floats print as the shortest text of the 32-bit value.
  const Ran text = Pelagon("proxy info " + file.path() + " --json");
  EXPECT_NE(text.out.find("[-0.1,0.0,0.0]"), std::string::npos) << text.out;

  const Ran human = Pelagon("proxy info " + file.path());
  EXPECT_EQ(human.status, 0);
  EXPECT_NE(human.out.find("form A, version 4096, 2 frames"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("frame 0: 2 voxels (1 with geometry)"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("voxel 1: offset " + std::to_string(v1["offset"].get<uint64_t>()) +
                           ", box (2, 0, 0) to (3, 1, 1.5), flags 0x4"),
            std::string::npos)
      << human.out;
}

// Feeds hand-built files to info and compares the whole JSON document, so an extra key or a
// missing one fails as well as a wrong value. A table list may end with a count of 0 or simply
// with the end of the file.
TEST(ProxyInfoTest, ReadsBothHeaderFormsAndTheEndsOfTheTableList) {
  struct Case {
    const char* name;
    ProxyBytes file;
    const char* expected;
  };
  std::vector<Case> cases;
  {
    ProxyBytes b;
    const size_t field = b.headerB();
    b.tablesFollow(field).u32(1).entry(77, {0, 1, 2, 3, 4, 5}, 9).u32(0);
    cases.push_back({"form B", b, R"({"form":"B","version":null,"frames":[{"voxels":[
        {"offset":77,"min":[0.0,1.0,2.0],"max":[3.0,4.0,5.0],"flags":9}]}]})"});
  }
  {
    ProxyBytes b;
    // The entries below name offset 5, which lies inside the 19-byte header. Info lists it all the
    // same, so it must report the tables without reading the voxel blocks they point to.
    const size_t field = b.headerA(0);
    // Two tables, no terminator: the file ends after the last one. Both frames
    // name the same block.
    b.tablesFollow(field).u32(1).entry(5, {0, 0, 0, 1, 1, 1}, 1).u32(1).entry(5, {0, 0, 0, 1, 1, 1}, 1);
    cases.push_back({"version 0, no terminator", b, R"({"form":"A","version":0,"frames":[
        {"voxels":[{"offset":5,"min":[0.0,0.0,0.0],"max":[1.0,1.0,1.0],"flags":1}]},
        {"voxels":[{"offset":5,"min":[0.0,0.0,0.0],"max":[1.0,1.0,1.0],"flags":1}]}]})"});
  }
  {
    ProxyBytes b;
    const size_t field = b.headerA();
    // A count of 0 in first place ends the list before any frame, which gives an empty list of
    // frames and is not an error.
    b.tablesFollow(field).u32(0);
    cases.push_back({"first count 0", b, R"({"form":"A","version":4096,"frames":[]})"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProxyFile file;
    WriteFileBytes(file.path(), c.file.bytes);
    EXPECT_EQ(Json(Pelagon("proxy info " + file.path() + " --json")), json::parse(c.expected));
  }
}

// Each bad file is tried with and without --json. Both must give status 1, nothing on stdout and a
// single line on stderr that starts with the path, so that a script never receives half a
// document.
TEST(ProxyInfoTest, RefusesBadFilesWithOneMessageAndNoJson) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, ProxyBytes b, const char* says) { cases.push_back({name, b.bytes, says}); };
  {
    ProxyBytes b;
    // Apart from the magic this is a well-formed empty file: version 4096, the table offset 19
    // just behind the header and a first count of 0. The refusal can therefore come from the magic
    // alone.
    b.text("vrmeshX", 7).u32(4096).u64(19).u32(0);
    add("wrong magic", b, "not a proxy file");
  }
  {
    ProxyBytes b;
    const size_t field = b.headerA(4097);
    b.tablesFollow(field).u32(0);
    add("version 4097", b, "not a proxy file");
  }
  {
    ProxyBytes b;
    const size_t field = b.headerA();
    // The table announces two entries, but after the first one the file holds just 8 more bytes,
    // too few for the box and flags of the second.
    b.tablesFollow(field).u32(2).entry(0, {0, 0, 0, 1, 1, 1}, 1).u64(0);
    add("last entry cut short", b, "frame table 0 is cut short");
  }
  {
    ProxyBytes b;
    b.headerA();
    // The table offset field starts at byte 11, after 7 bytes of magic and 4 of version. The file
    // is 19 bytes long, so offset 1000 lies well past its end.
    b.patchU64(11, 1000);
    add("table offset past the end", b, "has no frame table at its table offset 1000");
  }
  add("three bytes", ProxyBytes().text("vra", 3), "not a proxy file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProxyFile file;
    WriteFileBytes(file.path(), c.bytes);
    for (const char* flags : {" --json", ""}) {
      const Ran r = Pelagon("proxy info " + file.path() + flags);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // With a start position of 0, rfind can match at the very beginning and nowhere else, so
      // this checks a prefix.
      EXPECT_EQ(r.err.rfind("pelagon: " + file.path() + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  const Ran missing = Pelagon("proxy info no-such-file.vrmesh");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "pelagon: no-such-file.vrmesh: cannot be opened for reading\n");
  // 300 letters and the 7 characters of ".vrmesh" make 307, over the limit of 259 that the message
  // names.
  const Ran longName = Pelagon("proxy info " + std::string(300, 'x') + ".vrmesh");
  EXPECT_EQ(longName.status, 1);
  EXPECT_NE(longName.err.find("the path is longer than 259 characters"), std::string::npos) << longName.err;
  // Status 2 stands for a command line that is itself wrong, status 1 for a file that could not be
  // used.
  EXPECT_EQ(Pelagon("proxy info").status, 2);
  EXPECT_EQ(Pelagon("proxy").status, 2);
}

// ---- dump ----------------------------------------------------------------------

TEST(ProxyDumpTest, ShowsChannelsInHeldOrderWithTheirBytes) {
  TempProxyFile file;
  ProxyVoxelData voxel;
  voxel.velocities = {{2, 0, -2}};  // written before positions: the reader sorts
  voxel.positions = {{1, 2, 3}};
  // The first raw channel has id 1007, link 0 and one 4-byte element. The second has id 55, link 3
  // and no bytes at all, to tell an empty channel from one without data.
  voxel.raw = {{1000 + 7, 0, 4, {1, 2, 3, 4}}, {55, 3, 1, {}}};
  // Four equal frames, so that a frame time beyond the end can be tested: 6.25 wraps round to
  // 2.25, which is frame 2 with fraction 0.25.
  ASSERT_TRUE(WriteProxyFile(file.path(), {{voxel}, {voxel}, {voxel}, {voxel}}));

  struct Case {
    const char* frame;
    int expectedFrame;
    float fraction;
    Vector position;
  };
  // The expected position is the stored one plus the velocity times the fraction. For 2.5 that is
  // (1, 2, 3) + 0.5 * (2, 0, -2) = (2, 2, 2). In the last case the sum in x would be 1.000001,
  // which a float can tell from 1, so the bitwise comparison below demands that the move is left
  // out and not merely rounded away.
  const Case kCases[] = {
      {"0", 0, 0.f, {1, 2, 3}},
      {"2.5", 2, 0.5f, {2, 2, 2}},
      {"6.25", 2, 0.25f, {1.5f, 2, 2.5f}},
      {"0.0000005", 0, 0.0000005f, {1, 2, 3}},  // too small a fraction to move anything
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.frame);
    const json dump = Json(Pelagon("proxy dump " + file.path() + " --voxel 0 --frame " + c.frame + " --json"));
    EXPECT_EQ(dump["frame"], c.expectedFrame);
    EXPECT_EQ(dump["fraction"].get<float>(), c.fraction);
    std::vector<int> ids;
    for (const json& ch : dump["channels"]) ids.push_back(ch["id"]);
    // Ascending ids, although the velocities (7) were written before the positions (0).
    EXPECT_EQ(ids, (std::vector<int>{0, 7, 55, 1007}));
    const json& positions = *ChannelOf(dump, 0);
    EXPECT_EQ(positions["elementSize"], 12);
    EXPECT_EQ(positions["elementCount"], 1);
    EXPECT_EQ(positions["flags"], 0x10);  // written packed
    // Compares all 12 bytes of the vector, with no tolerance.
    EXPECT_EQ(positions["data"], Hex(&c.position, 12));
    EXPECT_EQ((*ChannelOf(dump, 1007))["data"], "01020304");
    // Read with zero bytes: data is there, and empty.
    EXPECT_EQ((*ChannelOf(dump, 55))["data"], "");
    EXPECT_EQ((*ChannelOf(dump, 55))["link"], 3);
  }
  const Ran human = Pelagon("proxy dump " + file.path() + " --voxel 0 --frame 2.5");
  EXPECT_EQ(human.status, 0);
  EXPECT_NE(human.out.find("frame 2, fraction 0.5, 4 channels"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("channel 0 (positions): link 0, flags 0x10, 1 element of 12 bytes\n  " +
                           Hex(&kCases[1].position, 12) + "\n"),
            std::string::npos)
      << human.out;
}

// Unpacking stops at the first channel that fails. Later channels keep their descriptions but show
// null as data, even if their own bytes are good. Null means that there is no data, unlike the
// empty string of a channel with zero bytes.
TEST(ProxyDumpTest, AChannelThatCannotBeUnpackedAndThoseAfterItHaveNoData) {
  // Unpacked positions, then a packed channel whose bytes are not a zlib stream,
  // then one more good channel.
  ProxyBytes b;
  const size_t field = b.headerA();
  // Where the voxel block begins in the file. The table entry written further down needs this
  // offset.
  const size_t block = b.size();
  // The arguments are element size, element count, id, link and flags. Flag 0x10 marks the middle
  // channel as packed.
  b.u32(3).channel(12, 1, 0, 0, 0).channel(4, 1, 9, 0, 0x10).channel(4, 1, 1000 + 1, 0, 0);
  b.f32(1).f32(2).f32(3);
  // A packed channel stores the length of its packed bytes first, here 4, and then the bytes
  // themselves.
  b.u32(4).u32(0xDEADBEEF);
  b.u32(7);
  b.u32(0).u32(0).u32(0);
  b.tablesFollow(field).u32(1).entry(block, {1, 2, 3, 1, 2, 3}, 1).u32(0);
  TempProxyFile file;
  WriteFileBytes(file.path(), b.bytes);
  const json dump = Json(Pelagon("proxy dump " + file.path() + " --voxel 0 --json"));
  ASSERT_EQ(dump["channels"].size(), 3u);
  const Vector p{1, 2, 3};
  EXPECT_EQ((*ChannelOf(dump, 0))["data"], Hex(&p, 12));
  EXPECT_TRUE((*ChannelOf(dump, 9))["data"].is_null());
  EXPECT_TRUE((*ChannelOf(dump, 1001))["data"].is_null());
  // The count comes from the channel's description in the block, so it is known even though the
  // data could not be unpacked.
  EXPECT_EQ((*ChannelOf(dump, 9))["elementCount"], 1);
}

TEST(ProxyDumpTest, RefusesWhatCannotBeDumped) {
  TempProxyFile file;
  ASSERT_TRUE(WriteProxyFile(file.path(), {{BoxVoxel({{0, 0, 0}, {1, 1, 1}}), BoxVoxel({{1, 0, 0}, {2, 1, 1}})}}));
  TempProxyFile empty;
  ProxyBytes b;
  b.tablesFollow(b.headerA()).u32(0);
  WriteFileBytes(empty.path(), b.bytes);
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  // A voxel number can be judged only against the frame in the file, so a bad one gives status 1,
  // even -1. A bad frame time or a missing --voxel is wrong for any file and gives status 2.
  // Stdout must stay empty in both cases.
  const Case kCases[] = {
      {file.path() + " --voxel 2", 1, "--voxel 2 is outside the allowed range 0 to 1 of frame 0 of " + file.path()},
      {file.path() + " --voxel -1", 1, "--voxel -1 is outside the allowed range 0 to 1"},
      {empty.path() + " --voxel 0", 1, empty.path() + ": has no frames"},
      {"no-such-file.vrmesh --voxel 0", 1, "no-such-file.vrmesh: cannot be opened for reading"},
      {file.path() + " --voxel 0 --frame -1", 2, "--frame must be a finite frame time of 0 or more"},
      {file.path() + " --voxel 0 --frame inf", 2, "--frame must be a finite frame time of 0 or more"},
      {file.path() + " --voxel 0 --frame two", 2, "--frame must be a number"},
      {file.path(), 2, "--voxel is required"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const Ran r = Pelagon("proxy dump " + c.args + " --json");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Damaged files are shown as they are or refused with one message; never a crash,
// and never JSON that does not parse.
TEST(ProxyDumpTest, DamagedFilesAreShownOrRefused) {
  TempProxyFile good;
  ProxyVoxelData moving = BoxVoxel({{0, 0, 0}, {1, 1, 1}});
  // One velocity for each position, so that the dump at frame 0.5 has vertices to move and the
  // damage can also hit that path.
  moving.velocities.assign(moving.positions.size(), {0, 0, 1});
  ASSERT_TRUE(WriteProxyFile(good.path(), {{moving, BoxVoxel({{1, 0, 0}, {2, 1, 1}})}, {moving}}));
  const std::vector<uint8_t> bytes = ReadFileBytes(good.path());
  // The fixed seed makes a failure repeatable, and the round number in the trace tells which
  // damage caused it. The generator is used directly because its sequence is fixed by the
  // standard, which is not so for the library's distributions.
  std::mt19937 random(7);
  int shown = 0, refused = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> damaged = bytes;
    // Overwrites 1 to 4 bytes, depending on the round.
    for (int e = 0; e < 1 + round % 4; ++e) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    // Every fifth round also cuts the file at a random length, which may be 0.
    if (round % 5 == 4) damaged.resize(random() % damaged.size());
    TempProxyFile file;
    WriteFileBytes(file.path(), damaged);
    SCOPED_TRACE(round);
    for (const std::string& args :
         {"info " + file.path() + " --json", "dump " + file.path() + " --voxel 0 --frame 0.5 --json"}) {
      const Ran r = Pelagon("proxy " + args);
      // A crash or a kill by a signal would show as some other status.
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
      if (r.status == 0) {
        EXPECT_TRUE(json::accept(r.out)) << r.out;
        ++shown;
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        ++refused;
      }
    }
  }
  // 40 rounds with two commands give 80 outcomes. Requiring more than 10 of each kind keeps the
  // test meaningful: damage that is always refused, or always accepted, would leave one of the
  // branches above unchecked.
  EXPECT_GT(shown, 10);
  EXPECT_GT(refused, 10);
}

// ---- convert -------------------------------------------------------------------

// A grid of n x n quads in the z = height plane, texture coordinates per vertex
// and, for the second half of its rows, the material "stone".
std::string GridObj(int n, float height, bool withUvs = true) {
  std::string text;
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      text += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(height) + "\n";
      if (withUvs) text += "vt " + std::to_string(float(x) / n) + " " + std::to_string(float(y) / n) + "\n";
    }
  }
  for (int y = 0; y < n; ++y) {
    // With n = 1 this is row 0, so the single quad gets the material.
    if (y == n / 2) text += "usemtl stone\n";
    for (int x = 0; x < n; ++x) {
      // OBJ indices start at 1. The corners run counterclockwise seen from +z, so the normals
      // point to +z. For n = 2 the first quad is 1, 2, 5, 4: the next row starts n + 1 = 3 indices
      // later.
      const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      if (withUvs) {
        text += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) + "/" + std::to_string(b) +
                " " + std::to_string(c) + "/" + std::to_string(c) + " " + std::to_string(d) + "/" + std::to_string(d) +
                "\n";
      } else {
        text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) +
                "\n";
      }
    }
  }
  return text;
}

// Gives the channel's data as T, or null if the channel is missing or has no data; r_count is then
// left as it was. The count is in elements of the channel, not in T: a face element is three
// int32_t, so the index array is three times as long as the count.
template <typename T>
const T* ChannelData(const VUtils::VoxelRecord* record, uint16_t id, uint32_t* r_count = nullptr) {
  const VUtils::VoxelChannel* c = record->getChannel(id);
  if (c == nullptr || c->data == nullptr) return nullptr;
  if (r_count) *r_count = c->elementCount;
  return static_cast<const T*>(c->data);
}

// Reads the written file back with the reader itself and checks that the voxels together hold the
// grid's triangles, none lost and none doubled. 800 triangles in 8 voxels of at most 100 means
// that each voxel must be exactly full.
TEST(ProxyConvertTest, CutsTheMeshIntoSmallVoxelsThatHoldEveryFaceOnce) {
  TempDir dir;
  const int n = 20;  // 800 triangles
  const std::string obj = dir.write("grid.obj", GridObj(n, 0.5f));
  const std::string out = dir.file("grid.vrmesh");
  const Ran r = Pelagon("proxy convert " + obj + " -o " + out + " --voxel-faces 100");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 frame, 8 voxels, 800 faces"), std::string::npos) << r.out;
  // The two entries are grid.obj and grid.vrmesh.
  EXPECT_EQ(dir.entryCount(), 2u);  // no temporary file left beside it

  DefMeshFile reader;
  ASSERT_EQ(reader.openFile(out.c_str()), 1);
  ASSERT_EQ(reader.frameCount(), 1);
  reader.selectFrame(0);
  ASSERT_EQ(reader.voxelCount(), 8);
  // Each face as its corner positions, to compare with the grid's faces.
  std::multiset<std::array<float, 9>> faces;
  std::set<uint32_t> materials;
  for (int v = 0; v < reader.voxelCount(); ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(reader.voxelFlags(v), VUtils::kVoxelGeometry);
    const VUtils::VoxelHold held(&reader, v);
    const VUtils::VoxelRecord* record = held.get();
    uint32_t positionCount = 0, faceCount = 0, normalCount = 0, normalFaceCount = 0, infoCount = 0, uvwCount = 0,
             uvwFaceCount = 0;
    const auto* p = ChannelData<Vector>(record, VUtils::kChannelPositions, &positionCount);
    const auto* f = ChannelData<int32_t>(record, VUtils::kChannelFaces, &faceCount);
    const auto* nrm = ChannelData<Vector>(record, VUtils::kChannelNormals, &normalCount);
    const auto* nf = ChannelData<int32_t>(record, VUtils::kChannelNormalFaces, &normalFaceCount);
    const auto* info = ChannelData<uint32_t>(record, VUtils::kChannelFaceInfo, &infoCount);
    const auto* uvw = ChannelData<Vector>(record, VUtils::kChannelMapBase + 1, &uvwCount);
    const VUtils::VoxelChannel* map = record->getChannel(VUtils::kChannelMapBase + 1);
    ASSERT_TRUE(p && f && nrm && nf && info && uvw && map);
    // The link of a texture coordinate channel is the id of the channel that holds its face
    // indices.
    const auto* uvwFaces = ChannelData<int32_t>(record, map->linkId, &uvwFaceCount);
    ASSERT_NE(uvwFaces, nullptr);
    ASSERT_NE(ChannelData<uint32_t>(record, VUtils::kChannelInfo), nullptr);
    EXPECT_EQ(record->getChannel(VUtils::kChannelInfo)->elementCount, 5u);
    EXPECT_EQ(ChannelData<uint32_t>(record, VUtils::kChannelInfo)[4], 0u);  // normals not reversed
    EXPECT_EQ(record->getChannel(VUtils::kChannelVelocities), nullptr);
    EXPECT_LE(faceCount, 100u);
    EXPECT_EQ(normalFaceCount, faceCount);
    EXPECT_EQ(infoCount, faceCount);
    EXPECT_EQ(uvwFaceCount, faceCount);
    const Box box = reader.voxelBox(v);
    for (uint32_t i = 0; i < 3 * faceCount; ++i) {
      // The cast turns a negative index into a huge number, so one comparison covers both ends of
      // the range. These are ASSERTs because the lines below use the indices.
      ASSERT_LT(uint32_t(f[i]), positionCount);
      ASSERT_LT(uint32_t(nf[i]), normalCount);
      ASSERT_LT(uint32_t(uvwFaces[i]), uvwCount);
      // Texture coordinates of a grid vertex are its position over n.
      EXPECT_NEAR(uvw[uvwFaces[i]].x, p[f[i]].x / n, 1e-5f);
      EXPECT_NEAR(uvw[uvwFaces[i]].y, p[f[i]].y / n, 1e-5f);
      EXPECT_EQ(nrm[nf[i]], (Vector{0, 0, 1}));  // smooth normals of a flat grid
    }
    for (uint32_t i = 0; i < positionCount; ++i) {
      EXPECT_TRUE(p[i].x >= box.pmin.x && p[i].x <= box.pmax.x && p[i].y >= box.pmin.y && p[i].y <= box.pmax.y &&
                  p[i].z == 0.5f && box.pmin.z == 0.5f && box.pmax.z == 0.5f);
    }
    for (uint32_t t = 0; t < faceCount; ++t) {
      std::array<float, 9> corners;
      for (int k = 0; k < 3; ++k) {
        const Vector& c = p[f[3 * t + k]];
        corners[3 * k] = c.x, corners[3 * k + 1] = c.y, corners[3 * k + 2] = c.z;
      }
      faces.insert(corners);
      // The third of the three values for a face is its material. Half of the grid's rows come
      // before the usemtl line, so two different ids must turn up over all voxels.
      materials.insert(info[3 * t + 2]);
    }
  }
  EXPECT_EQ(materials, (std::set<uint32_t>{0, 1}));
  // A multiset, so a triangle held twice does not go unnoticed. Each quad a b c d is expected as a
  // b c and a c d, starting at the same corner as in the file. The comparison is exact, which the
  // coordinates allow: they are small whole numbers and 0.5.
  std::multiset<std::array<float, 9>> expected;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float X = float(x), Y = float(y), z = 0.5f;
      expected.insert({X, Y, z, X + 1, Y, z, X + 1, Y + 1, z});
      expected.insert({X, Y, z, X + 1, Y + 1, z, X, Y + 1, z});
    }
  }
  EXPECT_TRUE(faces == expected);
}

TEST(ProxyConvertTest, VoxelsHoldTenThousandFacesByDefault) {
  TempDir dir;
  const std::string obj = dir.write("big.obj", GridObj(100, 0.f, false));  // 20000 triangles
  const std::string out = dir.file("big.vrmesh");
  const Ran r = Pelagon("proxy convert " + obj + " -o " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 frame, 2 voxels, 20000 faces"), std::string::npos) << r.out;
  for (int v = 0; v < 2; ++v) {
    const json dump = Json(Pelagon("proxy dump " + out + " --voxel " + std::to_string(v) + " --json"));
    // Channel 1 holds the faces. 100 * 100 quads make 20000 triangles, so both voxels are full.
    EXPECT_EQ((*ChannelOf(dump, 1))["elementCount"], 10000);
  }
}

TEST(ProxyConvertTest, FramesOfTheSameTopologyGetVelocities) {
  TempDir dir;
  const std::string a = dir.write("a.obj", GridObj(2, 0.f, false));
  const std::string b = dir.write("b.obj", GridObj(2, 1.f, false));
  const std::string other = dir.write("c.obj", GridObj(3, 2.f, false));
  const std::string out = dir.file("anim.vrmesh");
  const Ran r = Pelagon("proxy convert " + a + " " + b + " " + other + " -o " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  // Two grids of 8 triangles and one of 18 make 34 faces. Of the three frames, the first alone has
  // a successor with the same topology.
  EXPECT_NE(r.out.find("3 frames, 3 voxels, 34 faces, velocities in 1 of them"), std::string::npos) << r.out;

  const json frame0 = Json(Pelagon("proxy dump " + out + " --voxel 0 --json"));
  ASSERT_NE(ChannelOf(frame0, 7), nullptr);
  // Velocities are the way to the next frame, in units per frame: z goes from 0 to 1.
  for (const Vector& v : FromHex<Vector>((*ChannelOf(frame0, 7))["data"])) EXPECT_EQ(v, (Vector{0, 0, 1}));
  EXPECT_EQ(ChannelOf(frame0, 1001), nullptr);  // no texture coordinates in these files
  // Halfway to the next frame, positions have moved halfway.
  const json half = Json(Pelagon("proxy dump " + out + " --voxel 0 --frame 0.5 --json"));
  const std::vector<Vector> moved = FromHex<Vector>((*ChannelOf(half, 0))["data"]);
  // A 2 x 2 grid has 3 * 3 vertices, so the triangles share them and do not carry copies.
  ASSERT_EQ(moved.size(), 9u);
  for (const Vector& p : moved) EXPECT_EQ(p.z, 0.5f);
  // Frame 1 goes to a mesh of other topology, frame 2 is the last: neither moves.
  EXPECT_EQ(ChannelOf(Json(Pelagon("proxy dump " + out + " --voxel 0 --frame 1 --json")), 7), nullptr);
  EXPECT_EQ(ChannelOf(Json(Pelagon("proxy dump " + out + " --voxel 0 --frame 2 --json")), 7), nullptr);
}

// A moving voxel needs a box that covers its vertices for the whole time until the next frame, or
// a renderer that trusts the box would miss them. The test checks both sides: no vertex leaves the
// box, and the box is no larger than the path.
TEST(ProxyConvertTest, VoxelBoxesHoldTheWayTheVelocitiesTakeTheirVertices) {
  TempDir dir;
  const int n = 4;  // 32 triangles, 4 voxels
  // The next frame moves every vertex its own way, out of its voxel's frame-0 box.
  std::string moved;
  std::istringstream lines(GridObj(n, 0.f, false));
  for (std::string line; std::getline(lines, line);) {
    float x, y, z;
    // Matches vertex lines alone. Face and material lines pass through unchanged, so both files
    // have the same topology and frame 0 gets velocities. As an example, vertex (1, 2, 0) becomes
    // (2, 1.25, -1).
    if (std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z) == 3) {
      line = "v " + std::to_string(x + 0.5f * y) + " " + std::to_string(y - 0.75f) + " " +
             std::to_string(int(x) % 2 == 0 ? 2.f : -1.f);
    }
    moved += line + "\n";
  }
  const std::string a = dir.write("a.obj", GridObj(n, 0.f, false));
  const std::string b = dir.write("b.obj", moved);
  const std::string out = dir.file("moving.vrmesh");
  const Ran r = Pelagon("proxy convert " + a + " " + b + " -o " + out + " --voxel-faces 8");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("velocities in 1 of them"), std::string::npos) << r.out;

  // Where the reader puts the vertices of each voxel of frame 0 at a time.
  const auto positionsAt = [&](float time) {
    DefMeshFile reader;
    EXPECT_EQ(reader.openFile(out.c_str()), 1);
    reader.selectFrame(time);
    std::vector<std::pair<Box, std::vector<Vector>>> voxels;
    for (int v = 0; v < reader.voxelCount(); ++v) {
      const VUtils::VoxelHold record(&reader, v);
      uint32_t count = 0;
      const Vector* p = ChannelData<Vector>(record.get(), VUtils::kChannelPositions, &count);
      voxels.push_back({reader.voxelBox(v), p ? std::vector<Vector>(p, p + count) : std::vector<Vector>{}});
    }
    return voxels;
  };
  // The last time is the largest float below 1. At 1 itself the reader would select frame 1, which
  // has no velocities.
  const float kTimes[] = {0.f, 0.25f, 0.5f, std::nextafter(1.f, 0.f)};
  std::vector<Box> reached(4);  // by the vertices of each voxel over the times
  for (float time : kTimes) {
    SCOPED_TRACE(time);
    const auto voxels = positionsAt(time);
    ASSERT_EQ(voxels.size(), 4u);
    for (size_t v = 0; v < voxels.size(); ++v) {
      const Box& box = voxels[v].first;
      ASSERT_FALSE(voxels[v].second.empty());
      for (const Vector& p : voxels[v].second) {
        EXPECT_TRUE(p.x >= box.pmin.x && p.x <= box.pmax.x && p.y >= box.pmin.y && p.y <= box.pmax.y &&
                    p.z >= box.pmin.z && p.z <= box.pmax.z)
            << "voxel " << v << " vertex " << p.x << " " << p.y << " " << p.z;
        // The vertices move in straight lines, so their extremes lie at the ends of the interval.
        // Both ends are among the times, so the collected box spans the whole path, short of 1 by
        // less than the tolerance used below.
        reached[v].add(p);
      }
    }
  }
  // And no larger than that way: from frame 0 to just before frame 1.
  const auto voxels = positionsAt(0.f);
  for (size_t v = 0; v < voxels.size(); ++v) {
    SCOPED_TRACE(v);
    const Box& box = voxels[v].first;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(box.pmin[k], reached[v].pmin[k], 1e-5f);
      EXPECT_NEAR(box.pmax[k], reached[v].pmax[k], 1e-5f);
    }
  }
}

TEST(ProxyConvertTest, KeepsTheNormalsOfTheFile) {
  TempDir dir;
  // One triangle with file normals, one without: its corners get smooth ones.
  const std::string obj = dir.write("n.obj",
                                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0.6 0 0.8\n"
                                    "f 1//1 2//1 3//1\nf 1 4 2\n");
  const std::string out = dir.file("n.vrmesh");
  ASSERT_EQ(Pelagon("proxy convert " + obj + " -o " + out).status, 0);
  const json dump = Json(Pelagon("proxy dump " + out + " --voxel 0 --json"));
  const std::vector<Vector> normals = FromHex<Vector>((*ChannelOf(dump, 4))["data"]);
  // Normals have indices of their own, three to a face. The two triangles share vertices 1 and 2
  // but need different normals there, which indices shared with the positions could not express.
  const std::vector<std::array<int32_t, 3>> normalFaces =
      FromHex<std::array<int32_t, 3>>((*ChannelOf(dump, 5))["data"]);
  ASSERT_EQ(normalFaces.size(), 2u);
  // The at() call throws on an index out of range instead of reading past the end.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(normals.at(normalFaces[0][k]), (Vector{0.6f, 0, 0.8f}));
  // Corner 4 (0, 0, 1) belongs to the second face alone, whose normal is +y.
  EXPECT_EQ(normals.at(normalFaces[1][1]), (Vector{0, 1, 0}));
}

TEST(ProxyConvertTest, RefusesBadInputsAndLeavesTheOldFile) {
  TempDir dir;
  const std::string good = dir.write("good.obj", GridObj(1, 0.f));
  const std::string out = dir.write("keep.vrmesh", "old contents");
  const std::string fifo = dir.file("pipe.obj");
  // Nothing ever writes to this pipe, so a converter that simply opened it for reading would hang
  // the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  // Building this table also writes the bad input files. The image text is given with its length,
  // 10, because it contains zero bytes at which a plain literal would end. In the first case a
  // good input comes before the missing one, so success with one frame must not touch the output
  // either.
  const Case kCases[] = {
      {good + " " + dir.file("missing.obj") + " -o " + out, 1, dir.file("missing.obj") + ": no such file"},
      // Inputs that would read as empty, never end or block.
      {dir.file("") + " -o " + out, 1, ": is a folder, not a file"},
      {"/dev/zero -o " + out, 1, "/dev/zero: is not a regular file"},
      {fifo + " -o " + out, 1, "pipe.obj: is not a regular file"},
      {dir.write("image.obj", std::string("\x89PNG\r\n\x1a\n\0\0", 10)) + " -o " + out, 1, "is not a text file"},
      {dir.write("bad.obj", "v 0 0 0\nf 1 1 2\n") + " -o " + out, 1, "position index 2 is out of range"},
      {dir.write("none.obj", "v 0 0 0\n") + " -o " + out, 1, "none.obj: has no faces"},
      {good + " -o " + dir.file("no/such/folder/x.vrmesh"), 1,
       "x.vrmesh: cannot be written (No such file or directory)"},
      {good + " -o " + out + " --voxel-faces 0", 2, "--voxel-faces"},
      {good + " -o " + out + " --voxel-faces 10000001", 2, "--voxel-faces"},
      {good, 2, "-o is required"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const Ran r = Pelagon("proxy convert " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Read back after every case, since a refusal must leave the old output as it was, whatever
    // the reason.
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old contents");
  }
  // A write that the system cuts short (a file size limit, as a full disk would).
  const std::string larger = dir.write("larger.obj", GridObj(10, 0.f));
  // Going over the file size limit normally kills the process with SIGXFSZ. With the signal
  // ignored, which the started program inherits, the write fails with an error that pelagon has to
  // report itself. Stderr is joined to stdout here because this call bypasses the helper that
  // separates them.
  const CommandOutput cut = RunCommand("trap '' XFSZ; ulimit -f 1; " + std::string(PELAGON_CLI) + " proxy convert " +
                                       larger + " -o " + out + " 2>&1");
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out, "pelagon: " + out + ": could not be written completely\n");
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old contents");
  // good.obj, keep.vrmesh, pipe.obj, image.obj, bad.obj, none.obj, larger.obj: no temporary file.
  EXPECT_EQ(dir.entryCount(), 7u);
  // A good conversion replaces it.
  ASSERT_EQ(Pelagon("proxy convert " + good + " -o " + out).status, 0);
  // The old text was no proxy file, so a listing with one frame proves that it was replaced.
  EXPECT_EQ(Json(Pelagon("proxy info " + out + " --json"))["frames"].size(), 1u);
}

}  // namespace
