// The program's refusals and warnings as one table, each case run as a user would
// run it: its exit status, the one message that names the file or key, and the
// folder of its inputs afterwards — no input changed (by checksum), nothing left
// behind but the outputs a successful run writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "renderer/image.h"
#include "support/proxy_fixture.h"
#include "support/run_command.h"

namespace fs = std::filesystem;

namespace {

// FNV-1a of a file's bytes.
uint64_t Checksum(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint64_t hash = 0xCBF29CE484222325ull;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    // The cast matters where char is signed: a byte such as 0xFF would otherwise widen to all ones
    // and flip the upper 56 bits of the hash as well.
    hash = (hash ^ static_cast<unsigned char>(*it)) * 0x100000001B3ull;
  }
  return hash;
}

// Every file under the folder (folders as themselves), with its checksum.
std::map<std::string, uint64_t> Snapshot(const fs::path& folder) {
  std::map<std::string, uint64_t> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    // fs::relative resolves symlinks, so box_link.png is entered under the name of its target,
    // box.vrmesh, with the same checksum. If a run replaced the link with a file of its own,
    // box_link.png would appear as a new name.
    const std::string name = fs::relative(e.path(), folder).string();
    files[name] = e.is_regular_file() ? Checksum(e.path()) : 0;
  }
  return files;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search moves on by one character, so overlapping matches count too: "aa" is found twice in
  // "aaa". The tests compare exact counts to catch a message printed twice.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Gives each test a fresh folder with one valid set of inputs: a scene, the mesh, proxy and
// bitmaps it names, and two links with image names that lead to inputs. Tests add files of their
// own with write() and put names from path() on the command line; `out` is the one folder where a
// successful run may leave something.
class Refusals : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once apart. The removal clears what a killed
    // run with the same id may have left, which Snapshot would otherwise take in.
    dir = fs::path(testing::TempDir()) / ("pelagon_refusals_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    write("ground.obj", "v -5 -5 0\nv 5 -5 0\nv 5 5 0\nv -5 5 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n");
    write("rock.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n");
    ASSERT_TRUE(WriteProxyFile((dir / "box.vrmesh").string(), {{BoxVoxel({{-0.3f, -0.3f, 0}, {0.3f, 0.3f, 0.6f}})}}));
    VUtils::Image tint(2, 2);
    tint.at(1, 1) = Color(0.5f, 0.2f, 0.1f);
    ASSERT_TRUE(VUtils::WritePng((dir / "tint.png").string(), tint).ok());
    // Named as frame 2 of anim.png, so a render of --frames 1-3 to that name meets an input only
    // at its second file.
    fs::copy_file(dir / "tint.png", dir / "anim.0002.png");
    write("scene.json", Scene(""));
    // A hard link shares the file but not its path, so comparing resolved paths would not find the
    // match, while the symlink below does resolve to its target. Both names end in .png, so the
    // extension gives no reason to refuse them.
    fs::create_hard_link(dir / "scene.json", dir / "linked.png");
    fs::create_symlink(dir / "box.vrmesh", dir / "box_link.png");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The temporary stream is closed at the end of the statement, so the text is written out before
  // a command starts. An existing file is replaced.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // A ground with a bitmap material, scattered with boxes; `extra` goes into the
  // scatter object.
  static std::string Scene(const std::string& extra) {
    // `extra` is pasted straight after the count, so text that is not empty must begin with a
    // comma. No node uses the material `other`, yet its bitmap anim.0002.png is expected to count
    // as an input of the scene.
    return R"({"maps": {"tint": {"type": "bitmap", "file": "tint.png"}, "frames": {"type": "bitmap", "file": "anim.0002.png"}},
      "materials": {"ground": {"diffuseMap": "tint"}, "other": {"diffuseMap": "frames"}},
      "nodes": [{"name": "ground", "object": {"type": "mesh", "file": "ground.obj"}, "material": "ground"},
                {"name": "s", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh",
                 "count": 20)" +
           extra + R"(}}],
      "render": {"width": 16, "height": 12, "spp": 1}})";
  }

  fs::path dir;
};

TEST_F(Refusals, EachRefusalNamesItsFileAndChangesNothing) {
  const std::string scene = path("scene.json");
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string message;  // the line on stderr that says what is wrong
  };
  // Status 2 marks the errors that also print the usage; those with status 1 print their message
  // alone. An output that is one of the inputs gets 1 even when its extension is .json or .obj, so
  // that check has to win over the one on the format. The region is refused because its x1 of 17
  // exceeds the scene's width of 16.
  const Case kCases[] = {
      // An output that is one of the inputs, however it is named.
      {"render onto its scene", "render " + scene + " -o " + scene, 1, scene + ": output is the same file as an input"},
      {"render onto its scene by another path", "render " + scene + " -o " + path("out/../scene.json"), 1,
       "output is the same file as an input (" + scene + ")"},
      {"render onto a hard link of its scene", "render " + scene + " -o " + path("linked.png"), 1,
       "linked.png: output is the same file as an input (" + scene + ")"},
      {"render onto the scene's proxy through a link", "render " + scene + " -o " + path("box_link.png"), 1,
       "box_link.png: output is the same file as an input (" + path("box.vrmesh") + ")"},
      {"render onto the scene's proxy", "render " + scene + " -o " + path("box.vrmesh"), 1,
       "box.vrmesh: output is the same file as an input"},
      {"render onto the scene's mesh", "render " + scene + " -o " + path("ground.obj"), 1,
       "ground.obj: output is the same file as an input"},
      {"render onto the scene's bitmap", "render " + scene + " -o " + path("tint.png"), 1,
       "tint.png: output is the same file as an input"},
      {"a numbered frame onto a bitmap", "render " + scene + " --frames 1-3 -o " + path("anim.png"), 1,
       "anim.0002.png: output is the same file as an input"},
      {"preview onto its bitmap", "preview " + scene + " -o " + path("tint.png"), 1,
       "tint.png: output is the same file as an input"},
      {"convert onto its input", "proxy convert " + path("rock.obj") + " -o " + path("rock.obj"), 1,
       "rock.obj: output is the same file as an input"},
      {"convert onto its second frame",
       "proxy convert " + path("rock.obj") + " " + path("ground.obj") + " -o " + path("ground.obj"), 1,
       "ground.obj: output is the same file as an input"},
      {"rollup onto its scene", "rollup " + scene + " -o " + scene, 1, scene + ": output is the same file as an input"},
      {"ui writing over its script", "ui " + scene + " --script " + path("params.json") + " -o " + dir.string(), 1,
       "params.json: output is the same file as an input"},
      // The extension names the format.
      {"render to a JPEG name", "render " + scene + " -o " + path("out/a.jpg"), 2,
       "a.jpg: \".jpg\" is not a format written here (allowed: .png, .exr)"},
      {"render to a name without extension", "render " + scene + " -o " + path("out/a"), 2,
       "out/a: has no extension to name its format (allowed: .png, .exr)"},
      {"preview to a proxy name", "preview " + scene + " -o " + path("out/a.vrmesh"), 2,
       "a.vrmesh: \".vrmesh\" is not a format written here (allowed: .png)"},
      {"convert to an image name", "proxy convert " + path("rock.obj") + " -o " + path("out/rock.png"), 2,
       "rock.png: \".png\" is not a format written here (allowed: .vrmesh)"},
      // An output that cannot be made is found before the render.
      {"render into a missing folder", "render " + scene + " -o " + path("none/a.png"), 1,
       "none/a.png: cannot be written (No such file or directory)"},
      {"render onto a folder", "render " + scene + " -o " + path("out"), 2, "out: has no extension"},
      {"render onto a folder named like an image", "render " + scene + " -o " + path("out/dir.png"), 1,
       "dir.png: cannot be written (Is a directory)"},
      {"render below a file", "render " + scene + " -o " + path("ground.obj/a.png"), 1,
       "ground.obj/a.png: cannot be written (Not a directory)"},
      // Usage: the message, then the command's usage.
      {"an unknown command", "rendr " + scene, 2, "pelagon: \"rendr\" is no command"},
      {"an unknown proxy command", "proxy conv " + scene, 2, "pelagon proxy: "},
      {"a bad option value", "render " + scene + " --spp many", 2, "pelagon render: --spp"},
      {"an option value out of range", "render " + scene + " --threads 2000", 2, "pelagon render: --threads"},
      {"a region outside the image", "render " + scene + " --region 0,0,17,4 -o " + path("out/r.png"), 2,
       "pelagon render: --region: 0,0,17,4 must satisfy 0 <= x0 < x1 <= 16"},
      {"help on no command", "help frob", 2, "pelagon help: \"pelagon frob\" is no command"},
      // Scene files.
      {"a key given twice", "render " + path("twice.json") + " -o " + path("out/t.png"), 1,
       "twice.json: nodes[0]: the key \"name\" is given twice"},
  };
  // This folder and the two files below must exist before the snapshot, or they would show up as
  // changes in the first case.
  fs::create_directories(dir / "out/dir.png");
  write("twice.json", R"({"nodes": [{"name": "a", "object": {"type": "plane"}, "name": "b"}]})");
  write("params.json", "[]");
  // One snapshot serves all the cases because none may write anything; a file left behind by one
  // case therefore also fails those after it.
  const std::map<std::string, uint64_t> before = Snapshot(dir);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The order of the redirections matters: stderr first joins the captured stdout, then stdout
    // alone goes to /dev/null. The other way round both would be discarded and no message could be
    // checked.
    const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + " " + c.args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(Count(r.out, c.message), 1u) << r.out;
    if (c.status == 2) {
      EXPECT_NE(r.out.find("Usage: pelagon"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(Count(r.out, "\n"), 1u) << r.out;  // one message, nothing else
    }
    // Equal maps mean equal names as well as equal checksums, so a leftover partial output fails
    // here too.
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// A command's usage line names the whole command once, asked for with --help or with help.
TEST(CommandUsage, NamesTheWholeCommandOnce) {
  for (const char* command : {"render", "proxy convert", "proxy info", "farm submit"}) {
    SCOPED_TRACE(command);
    const std::string usage = std::string("Usage: pelagon ") + command + " [OPTIONS]";
    // For "proxy convert" these are "proxy convert --help" and "help proxy convert", and both must
    // show "Usage: pelagon proxy convert [OPTIONS]".
    for (const std::string& args : {std::string(command) + " --help", std::string("help ") + command}) {
      const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + " " + args);
      EXPECT_EQ(r.status, 0) << args;
      EXPECT_EQ(Count(r.out, "Usage: "), 1u) << r.out;
      EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
    }
  }
}

// A proxy of one voxel whose positions' packed stream is damaged: the reader
// gives the channel no data. The voxel's two channels' headers follow the frame
// table's 19 bytes and the channel count; each packed block is a length and bytes.
void WriteProxyWithoutData(const std::string& path) {
  ProxyVoxelData voxel;
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0.5f};
  const int32_t faces[3] = {0, 1, 2};
  voxel.raw.push_back({VUtils::kChannelPositions, 0, 12,
                       std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(positions),
                                            reinterpret_cast<const uint8_t*>(positions) + sizeof positions)});
  voxel.raw.push_back({VUtils::kChannelFaces, 0, 12,
                       std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(faces),
                                            reinterpret_cast<const uint8_t*>(faces) + sizeof faces)});
  voxel.box = VUtils::Box{{0, 0, 0}, {1, 1, 0.5f}};
  // ASSERT_TRUE returns from this helper only: after a failure the calling test still goes on.
  ASSERT_TRUE(WriteProxyFile(path, {{voxel}}));
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  // The offset is 19 + 4 + 32 + 4 + 3 = 62: past the frame table, the channel count, two headers
  // of 16 bytes and the block's length, to the fourth byte of the packed positions. The XOR with
  // 0xFF changes the byte whatever its value and keeps the file's length; at() throws if the file
  // is too short.
  bytes.at(19 + 4 + 2 * 16 + 4 + 3) ^= 0xFF;
  WriteFileBytes(path, bytes);
}

TEST_F(Refusals, EachWarningNamesItsKeyAndTheRunGoesOn) {
  write("empty.obj", "# no faces here\nv 0 0 0\n");
  WriteProxyWithoutData(path("broken.vrmesh"));
  write("object_noise.json", R"({"maps": {"n": {"type": "noise", "space": "object"}},
      "nodes": [{"name": "ground", "object": {"type": "mesh", "file": "ground.obj"}},
                {"name": "s", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh",
                 "count": 20, "countMask": "n"}}]})");
  write("moved_scatter.json", R"({"nodes": [{"name": "ground", "object": {"type": "mesh", "file": "ground.obj"}},
      {"name": "s", "transform": {"translate": [0, 0, 5]},
       "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh", "count": 20}}]})");
  write("no_faces.json", R"({"nodes": [{"name": "ground", "object": {"type": "mesh", "file": "empty.obj"}},
      {"name": "s", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh", "count": 20}}]})");
  write("broken_proxy.json", R"({"nodes": [{"name": "ground", "object": {"type": "mesh", "file": "ground.obj"}},
      {"name": "s", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "broken.vrmesh", "count": 20}}],
      "render": {"width": 16, "height": 12, "spp": 1}})");
  // gone.mtl is never written. The expected warning names it in the OBJ's own folder, so that is
  // where the library is looked for.
  write("library.obj", "mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 1\nusemtl bark\nf 1 2 3\n");
  struct Case {
    const char* name;
    std::string args;
    std::string warning;  // the one line after "pelagon: warning: "
  };
  const Case kCases[] = {
      {"a mask in object space", "place " + path("object_noise.json"),
       path("object_noise.json") + ": nodes[1].object.countMask: the map \"n\" is a noise in object space"},
      {"a scatter node's own transform", "place " + path("moved_scatter.json"),
       path("moved_scatter.json") +
           ": nodes[1].transform: a scatter object places its instances on its surface in world "
           "space; its own node's transform is ignored for placement"},
      {"a mesh file without faces", "place " + path("no_faces.json"),
       path("no_faces.json") + ": nodes[0].object.file: " + path("empty.obj") + " holds no faces (is it an OBJ mesh?)"},
      {"proxy voxels without data", "render " + path("broken_proxy.json") + " -o " + path("out/broken.png"),
       path("broken_proxy.json") +
           ": nodes[1].object.proxyFile: 1 of 1 voxels have no data (they are left out of the "
           "image): " +
           path("broken.vrmesh")},
      {"a material library that is not there",
       "proxy convert " + path("library.obj") + " -o " + path("out/library.vrmesh") + " --material-json",
       path("library.obj") + ": the material library " + path("gone.mtl") +
           " cannot be read (no such file); its materials are grey"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, since out/broken.png from one case stays in the folder and the
    // next must leave it as it was.
    const std::map<std::string, uint64_t> before = Snapshot(dir);
    const CommandOutput r = RunCommand(std::string(PELAGON_CLI) + " " + c.args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Count(r.out, "pelagon: warning: "), 1u) << r.out;
    // The count above allows one warning of any text and this one requires the expected text;
    // together they rule out a second, different warning.
    EXPECT_EQ(Count(r.out, "pelagon: warning: " + c.warning), 1u) << r.out;
    // The inputs as they were; only the run's own output is new.
    std::map<std::string, uint64_t> after = Snapshot(dir);
    // after[name] adds a missing name with the sum 0, so a deleted input file fails against its
    // checksum instead of being skipped.
    for (const auto& [name, sum] : before) EXPECT_EQ(after[name], sum) << name;
    for (const auto& [name, sum] : after) {
      // rfind from position 0 can match only at the start, so this tests for a prefix:
      // out/library.vrmesh passes, a new file beside the inputs does not.
      EXPECT_TRUE(before.count(name) || name.rfind("out/", 0) == 0) << name;
    }
  }
}

}  // namespace
