/*
 * Feeds small OBJ and MTL texts to the importer and checks the result at several stages. A test
 * writes its text into a temporary folder, LoadObjFile turns it into an ObjMesh, and MeshFromObj
 * turns that into the host mesh; ReadMtlDiffuseColours and ObjMultiMaterial supply the colours.
 * The triangles, polygonEdges and materials of an ObjMesh run in parallel, so a face of n corners
 * adds n - 2 entries to each. Refused input arrives as an InputError whose message names the file
 * and, for bad content, the line.
 */
#include "app/obj_import.h"
#include "app/mtl_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

class ObjImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, so tests of this fixture running at once in
    // separate processes do not overwrite each other's mesh.obj.
    dir_ = std::filesystem::temp_directory_path() /
           ("pelagon_obj_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode keeps the line ends as the test spells them, which the CRLF case relies on. The
  // temporary stream closes at the end of its statement, so the file is complete on return. A
  // second call with the same name replaces the first file.
  std::string Write(const std::string& text, const char* name = "mesh.obj") {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

using Corner = ObjMesh::Corner;
bool SameCorner(const Corner& a, const Corner& b) {
  return a.position == b.position && a.normal == b.normal && a.uvw == b.uvw;
}

TEST_F(ObjImportTest, ReadsGoodFiles) {
  struct Case {
    const char* name;
    const char* text;
    size_t positions, normals, uvws;
    // Indices are zero-based, with -1 for a missing one, and run position, normal, uvw, while the
    // file writes position/texture/normal: the text 2/2/1 becomes {1, 0, 1}. A relative index
    // counts back from the entries above it, so -3/-2 after three positions and two texture
    // coordinates is {0, -1, 0}.
    std::vector<std::array<Corner, 3>> triangles;
    // One bit mask per triangle: bit k is set when the side from corner k to the next is a side of
    // the polygon. A quad splits into (0, 1, 2) with mask 3, sides 0-1 and 1-2, and (0, 2, 3) with
    // mask 6, sides 2-3 and 3-0; the diagonal's bit is clear in both.
    std::vector<uint8_t> edges;
  };
  const Case kCases[] = {
      {"empty file", "", 0, 0, 0, {}, {}},
      {"one triangle, positions only",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
       3,
       0,
       0,
       {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}}}},
       {7}},
      {"quad fans from its first corner; the diagonal is hidden",
       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n",
       4,
       0,
       0,
       {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}}}, {{{0, -1, -1}, {2, -1, -1}, {3, -1, -1}}}},
       {3, 6}},
      {"pentagon: the middle triangle shows only its outer edge",
       "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\nf 1 2 3 4 5\n",
       5,
       0,
       0,
       {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}}},
        {{{0, -1, -1}, {2, -1, -1}, {3, -1, -1}}},
        {{{0, -1, -1}, {3, -1, -1}, {4, -1, -1}}}},
       {3, 2, 6}},
      {"all corner forms, relative indices, CRLF and comments",
       "# made by hand\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 0 0\r\nvt 1 0 0.5\r\nvn 0 0 1\r\n"
       "f 1/1/1 2/2/1 3//1\r\nf -3/-2 -2/-1 -1/1\r\n",
       3,
       1,
       2,
       {{{{0, 0, 0}, {1, 0, 1}, {2, 0, -1}}}, {{{0, -1, 0}, {1, -1, 1}, {2, -1, 0}}}},
       {7, 7}},
      {"groups, materials and smoothing keep file order",
       "mtllib nowhere.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nusemtl red\nf 1 2 3\ng b\ns 1\nf 3 2 1\n"
       "usemtl blue\nf 2 3 1\ng a\nf 1 3 2\nl 1 2\np 3\n",
       3,
       0,
       0,
       {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}}},
        {{{2, -1, -1}, {1, -1, -1}, {0, -1, -1}}},
        {{{1, -1, -1}, {2, -1, -1}, {0, -1, -1}}},
        {{{0, -1, -1}, {2, -1, -1}, {1, -1, -1}}}},
       {7, 7, 7, 7}},
      {"lines and points are read past, whatever they name",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 0 9\np -7\nf 1 2 3\n",
       3,
       0,
       0,
       {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}}}},
       {7}},
      {"a face may name a vertex defined below it",
       "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n",
       3,
       0,
       0,
       {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}}}},
       {7}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ObjMesh obj = LoadObjFile(Write(c.text));
    EXPECT_EQ(obj.positions.size(), c.positions);
    EXPECT_EQ(obj.normals.size(), c.normals);
    EXPECT_EQ(obj.uvws.size(), c.uvws);
    ASSERT_EQ(obj.triangles.size(), c.triangles.size());
    for (size_t t = 0; t < c.triangles.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const Corner& got = obj.triangles[t][k];
        EXPECT_TRUE(SameCorner(got, c.triangles[t][k]))
            << "triangle " << t << " corner " << k << ": "
            << "position " << got.position << " normal " << got.normal << " uvw " << got.uvw;
      }
    }
    EXPECT_EQ(obj.polygonEdges, c.edges);
  }
}

// A v line may carry more than three numbers, as the third one here does, and a vt line with fewer
// than three gets 0 for the rest. Signs, exponents and a missing leading digit are accepted.
TEST_F(ObjImportTest, KeepsValuesAndTheWOfTextureCoordinates) {
  const ObjMesh obj =
      LoadObjFile(Write("v 1.5 -2 3e2\nv 0.123456789 +7 -.5\nv 0 0 0 0.1 0.2 0.3\nvt 0.25\n"
                        "vt 0.5 0.75 0.125\nvn 0 -1 0\nf 1/1 2/2 3/2\n"));
  EXPECT_EQ(obj.positions[0], Point3(1.5f, -2.f, 300.f));
  // Each number is the float nearest to its text.
  EXPECT_EQ(obj.positions[1], Point3(0.123456789f, 7.f, -0.5f));
  EXPECT_EQ(obj.uvws[0], Point3(0.25f, 0.f, 0.f));
  EXPECT_EQ(obj.uvws[1], Point3(0.5f, 0.75f, 0.125f));
  EXPECT_EQ(obj.normals[0], Point3(0.f, -1.f, 0.f));
}

// Number 0 is kept for faces before any usemtl, so materialNames[i] belongs to number i + 1: red
// is 1, dark blue is 2, and the second usemtl red gets 1 again. The quad enters its number twice,
// once per triangle. Blanks around a name are dropped, those inside it stay.
TEST_F(ObjImportTest, NumbersMaterialsInOrderOfFirstUse) {
  const ObjMesh obj =
      LoadObjFile(Write("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nusemtl red\nf 1 2 3 4\n"
                        "usemtl  dark blue \nf 3 2 1\nusemtl red\nf 2 3 1\n"));
  EXPECT_EQ(obj.materials, (std::vector<int>{0, 1, 1, 2, 1}));
  EXPECT_EQ(obj.materialNames, (std::vector<std::string>{"red", "dark blue"}));
  // The host mesh keeps the numbers as its faces' material IDs.
  const Mesh mesh = MeshFromObj(obj);
  std::vector<int> ids;
  for (const Face& f : mesh.faces) ids.push_back(f.getMatID());
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 1, 2, 1}));
}

// A single number after Kd is a grey, so 0.25 reads as (0.25, 0.25, 0.25). Glass has a newmtl but
// no Kd and is left out of the map, hence the size of 2.
TEST_F(ObjImportTest, MaterialLibrariesGiveTheDiffuseColoursOfAMultiMaterial) {
  Write("# colours\nnewmtl bark\nKd 0.3 0.2 0.1\nKs 1 1 1\nnewmtl  leaf green \nKd 0.25\nnewmtl glass\n", "tree.mtl");
  const std::string obj = Write(
      "mtllib tree.mtl missing.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl bark\n"
      "f 1 2 3\nusemtl leaf green\nf 1 2 3\nusemtl glass\nf 3 2 1\nusemtl stone\nf 2 1 3\n");
  const ObjMesh mesh = LoadObjFile(obj);
  EXPECT_EQ(mesh.materialLibraries, (std::vector<std::string>{"tree.mtl", "missing.mtl"}));
  const std::map<std::string, Color> colours = ReadMtlDiffuseColours((dir_ / "tree.mtl").string());
  EXPECT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours.at("bark"), Color(0.3f, 0.2f, 0.1f));
  EXPECT_EQ(colours.at("leaf green"), Color(0.25f, 0.25f, 0.25f));

  // Library names are resolved against the folder of the OBJ file, whose path is the first
  // argument. The entry for faces before any usemtl comes first, so an entry's place in the list
  // equals the material number on the faces. A material without a colour gets grey 0.5, and an
  // unreadable library gives a warning, not an exception.
  const MultiMaterial multi = ObjMultiMaterial(obj, mesh.materialNames, mesh.materialLibraries, "tree");
  EXPECT_EQ(multi.json,
            "{\"materials\": {\"tree\": {\"type\": \"multi\", \"materials\": [\n"
            "    {\"name\": \"(before any usemtl)\", \"diffuse\": [0.5, 0.5, 0.5]},\n"
            "    {\"name\": \"bark\", \"diffuse\": [0.3, 0.2, 0.1]},\n"
            "    {\"name\": \"leaf green\", \"diffuse\": [0.25, 0.25, 0.25]},\n"
            "    {\"name\": \"glass\", \"diffuse\": [0.5, 0.5, 0.5]},\n"
            "    {\"name\": \"stone\", \"diffuse\": [0.5, 0.5, 0.5]}\n]}}}\n");
  EXPECT_EQ(multi.libraries, (std::vector<std::string>{(dir_ / "tree.mtl").string()}));
  // The library that is not there; the materials without a colour might be in it.
  ASSERT_EQ(multi.warnings.size(), 1u);
  EXPECT_NE(multi.warnings[0].find("missing.mtl cannot be read (no such file)"), std::string::npos)
      << multi.warnings[0];
  // With every library read, each material without a colour is named.
  const MultiMaterial named = ObjMultiMaterial(obj, mesh.materialNames, {"tree.mtl"}, "tree");
  // Glass is defined without a Kd and stone is not defined at all; both get the same warning, in
  // the order of their numbers.
  ASSERT_EQ(named.warnings.size(), 2u);
  EXPECT_NE(named.warnings[0].find("\"glass\" has no diffuse colour"), std::string::npos) << named.warnings[0];
  EXPECT_NE(named.warnings[1].find("\"stone\" has no diffuse colour"), std::string::npos) << named.warnings[1];
}

// A Kd line holds one or three numbers, none negative, and needs a newmtl above it to belong to.
TEST_F(ObjImportTest, RefusesMalformedDiffuseColoursNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case kCases[] = {{"newmtl a\nKd 1 0\n", "m.mtl: line 2: malformed 'Kd' line"},
                         {"newmtl a\nKd 1 x 0\n", "m.mtl: line 2: malformed 'Kd' line"},
                         {"newmtl a\nKd -1 0 0\n", "m.mtl: line 2: malformed 'Kd' line"},
                         {"newmtl a\nKd 1 1 1 1\n", "m.mtl: line 2: malformed 'Kd' line"},
                         {"Kd 1 1 1\n", "m.mtl: line 1: 'Kd' before any 'newmtl'"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      ReadMtlDiffuseColours(Write(c.text, "m.mtl"));
      // Reached only when nothing was thrown; without it an accepted file would pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
    }
  }
}

TEST_F(ObjImportTest, PolygonsOfManyCornersKeepAllOfThem) {
  // More corners than a byte can count.
  std::string text;
  const int n = 300;
  for (int i = 0; i < n; ++i) text += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
  text += "f";
  for (int i = 1; i <= n; ++i) text += " " + std::to_string(i);
  text += "\nf 1 2 3\n";
  const ObjMesh obj = LoadObjFile(Write(text));
  // The polygon fans into 298 triangles, numbers 0 to 297, and the short face after it is number
  // 298. The fan's last triangle ends on the polygon's last corner, position 299 counted from
  // zero.
  ASSERT_EQ(obj.triangles.size(), size_t(n - 2 + 1));
  EXPECT_EQ(obj.triangles[n - 3][2].position, n - 1);
  EXPECT_EQ(obj.triangles[n - 2][0].position, 0);
  EXPECT_EQ(obj.triangles[n - 2][2].position, 2);
}

TEST_F(ObjImportTest, RefusesBadFilesNamingTheLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* says;
  };
  const Case kCases[] = {
      {"a letter in a position", "v 0 x 0\n", "line 1: malformed 'v' line: 'x' is not a finite number"},
      {"too few numbers", "v 0 0\n", "line 1: malformed 'v' line: expected 3 to 7 numbers, found 2"},
      {"normal of two numbers", "vn 0 1\n", "line 1: malformed 'vn' line"},
      {"texture coordinate of four numbers", "vt 0 1 2 3\n", "line 1: malformed 'vt' line"},
      {"not a number", "v 0 nan 0\n", "'nan' is not a finite number"},
      {"infinite", "v 0 1e999 0\n", "is not a finite number"},
      {"face of two corners", "v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3: malformed 'f' line: a face needs at least 3"},
      {"index zero", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4: malformed 'f' line: '0' is not a position"},
      {"word as an index", "v 0 0 0\nf 1 a 1\n", "'a' is not a position index"},
      {"four parts in a corner", "v 0 0 0\nf 1/1/1/1 1 1\n", "corner '1/1/1/1'"},
      {"empty position", "v 0 0 0\nf /1 1 1\n", "corner '/1'"},
      {"position out of range", "v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 4\n",
       "line 5: position index 4 is out of range (the file has 3)"},
      {"relative index reaching before the start", "v 0 0 0\nv 1 0 0\nf -1 -2 -3\n",
       "line 3: position index -3 is out of range (2 defined above it)"},
      {"texture coordinate out of range", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n",
       "line 5: texture coordinate index 2 is out of range (the file has 1)"},
      {"normal without any", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n", "normal index 1 is out of range"},
      {"index beyond 32 bits", "v 0 0 0\nf 1 1 99999999999\n", "'99999999999' is not a position index"},
      {"two signs on an index", "v 0 0 0\nf 1 1 +-1\n", "line 2: malformed 'f' line: '+-1' is not a position index"},
      {"a trailing comment on a face", "v 0 0 0\nf 1 1 1 # x\n", "'#' is not a position index"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.text);
    try {
      LoadObjFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      // With start position 0, rfind can match only at the front, so the message must begin with
      // the path.
      EXPECT_EQ(e.message.rfind(path + ": ", 0), 0u) << e.message;
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    }
  }
}

// Damaged files either load with every index inside its list or are refused with
// the line that is wrong.
TEST_F(ObjImportTest, DamagedFilesLoadSoundlyOrAreRefused) {
  const std::string good =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0 0.5\nvn 0 0 1\ng part\nusemtl a\n"
      "f 1/1/1 2/2/1 3/1/1 4/2/1\nf -1//1 -2//1 -3//1\ns off\nf 1 3 4\n";
  const char kBytes[] = "0123456789 -+/.#\n\rvftne\t";
  // A fixed seed and plain remainders give the same texts on every platform: the C++ standard
  // fixes the output of mt19937 but not that of the library's distributions.
  std::mt19937 random(20261222);
  int loaded = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The text cannot become empty here: at most four edits remove at most three bytes each, far
      // fewer than the good file holds.
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = kBytes[random() % (sizeof(kBytes) - 1)]; break;
        case 1: text.erase(at, 1 + random() % 3); break;
        default: text.insert(at, 1, kBytes[random() % (sizeof(kBytes) - 1)]); break;
      }
    }
    SCOPED_TRACE(text);
    try {
      const ObjMesh obj = LoadObjFile(Write(text));
      ++loaded;
      ASSERT_EQ(obj.polygonEdges.size(), obj.triangles.size());
      ASSERT_EQ(obj.materials.size(), obj.triangles.size());
      for (const auto& t : obj.triangles) {
        for (const Corner& c : t) {
          // The position is compared with 0 before the cast to size_t, which would turn -1 into a
          // huge number. Normal and uvw may be -1, so their list sizes are cast to int instead;
          // compared as unsigned, -1 would fail the upper bound.
          ASSERT_GE(c.position, 0);
          ASSERT_LT(size_t(c.position), obj.positions.size());
          ASSERT_LT(c.normal, int(obj.normals.size()));
          ASSERT_LT(c.uvw, int(obj.uvws.size()));
          ASSERT_GE(c.normal, -1);
          ASSERT_GE(c.uvw, -1);
        }
      }
    } catch (const InputError& e) {
      // Refused for a line, never for the file as a whole.
      ASSERT_NE(e.message.find(": line "), std::string::npos) << e.message;
    }
  }
  // The damage must leave both outcomes common, or the test shows nothing.
  EXPECT_GT(loaded, 200);
  EXPECT_LT(loaded, 1800);
}

TEST_F(ObjImportTest, RefusesAMissingFile) {
  const std::string path = (dir_ / "absent.obj").string();
  try {
    LoadObjFile(path);
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(e.message, path + ": cannot be opened for reading");
  }
}

// Three of the quad's corners have a texture coordinate and the fourth has none. The three vt
// lines give map vertices 0 to 2, and the one added for the bare corner is number 3.
TEST_F(ObjImportTest, HostMeshHasTheFacesAndOnlyMapChannelOne) {
  const ObjMesh obj =
      LoadObjFile(Write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
                        "f 1/1 2/2 3/3 4\n"));
  const Mesh mesh = MeshFromObj(obj);
  ASSERT_EQ(mesh.getNumVerts(), 4);
  ASSERT_EQ(mesh.getNumFaces(), 2);
  EXPECT_EQ(mesh.getVert(2), Point3(1.f, 1.f, 0.f));
  EXPECT_EQ(mesh.faces[1].getVert(0), 0u);
  EXPECT_EQ(mesh.faces[1].getVert(1), 2u);
  EXPECT_EQ(mesh.faces[1].getVert(2), 3u);
  // The quad's diagonal runs from corner 2 back to 0 in the first triangle and
  // from 0 to 2 in the second.
  EXPECT_EQ(mesh.faces[0].getEdgeVis(2), 0);
  EXPECT_EQ(mesh.faces[1].getEdgeVis(0), 0);
  EXPECT_EQ(mesh.faces[1].getEdgeVis(1), 1);
  ASSERT_TRUE(mesh.mapSupport(1));
  for (int mp = 0; mp < mesh.getNumMaps(); ++mp) EXPECT_EQ(mesh.mapSupport(mp), mp == 1) << mp;
  // The corner without a texture coordinate gets the extra map vertex at 0, 0, 0.
  ASSERT_EQ(mesh.getNumMapVerts(1), 4);
  EXPECT_EQ(mesh.mapVerts(1)[3], Point3(0.f, 0.f, 0.f));
  EXPECT_EQ(mesh.mapFaces(1)[1].getTVert(0), 0u);
  EXPECT_EQ(mesh.mapFaces(1)[1].getTVert(1), 2u);
  EXPECT_EQ(mesh.mapFaces(1)[1].getTVert(2), 3u);
  EXPECT_EQ(mesh.mapVerts(1)[2], Point3(1.f, 1.f, 0.f));

  // A vt line alone does not create the map channel; some face has to use it.
  const Mesh plain = MeshFromObj(LoadObjFile(Write("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1 2 3\n", "p.obj")));
  EXPECT_FALSE(plain.mapSupport(1));
  EXPECT_EQ(plain.getNumFaces(), 1);
  const Mesh empty = MeshFromObj(ObjMesh{});
  EXPECT_EQ(empty.getNumFaces(), 0);
  EXPECT_EQ(empty.getNumVerts(), 0);
}

}  // namespace
