/*
 * Checks the scene loader from two sides: most tests call LoadScene in the test process, and the
 * last runs the command-line program on bad files. A test builds JSON text, often through Scene(),
 * SceneFolder writes it beside the small assets it names, and the loader turns it into nodes,
 * materials and maps held by the one interface that GetCOREInterface() returns. That scene is
 * shared state, so a test reads what one load built before it starts the next. Refused files must
 * raise InputError with the path, the key and the reason, and leave the interface empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/commands.h"
#include "app/scene_file.h"
#include "host/primitives.h"
#include "host/std_maps.h"
#include "host/std_mtl.h"
#include "support/plugin_faces.h"
#include "support/plugin_fixture.h"
#include "support/proxy_fixture.h"

namespace {

namespace fs = std::filesystem;

// A folder of scene files and their assets, removed at the end.
class SceneFolder {
 public:
  // The process id keeps test programs that run at the same time out of each other's files. Within
  // one process each SceneFolder gets the same path, so two must not be alive together: the first
  // one destroyed would delete the other's files.
  SceneFolder() : dir_(fs::temp_directory_path() / ("pelagon_scene_test_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
    // One triangle with a texture coordinate at each corner. OBJ indices count from 1. The good
    // scene later checks for exactly one face and for map channel 1, which needs the vt entries.
    write("ground.obj", "v 0 0 0\nv 4 0 0\nv 0 4 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
    write("bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 7\n");
    write("garbage.vrmesh", "this is not a proxy");
    ProxyVoxelData cube = BoxVoxel({{0, 0, 0}, {1, 1, 1}});
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not permit. A failed write is still reported, and the test goes on.
    EXPECT_TRUE(WriteProxyFile(path("box.vrmesh"), {{cube}}));
  }
  ~SceneFolder() { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode keeps the bytes as given, which the PNG data needs and which keeps line and column
  // numbers true. The stream is a temporary, so it is closed at the end of the statement and the
  // file is complete before the path is returned. An existing file is replaced, so loops can reuse
  // one name.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

 private:
  fs::path dir_;
};

class SceneFileTest : public PluginTest {
 protected:
  // Google Test makes a new fixture object for each test, so each starts with a fresh folder
  // holding only the assets from the constructor.
  SceneFolder folder;
};

// The nodes every bad-input case starts from: a ground and a scatter over it.
std::string Scene(const std::string& scatterExtra, const std::string& rootExtra = "") {
  // Both extras are pasted in as raw JSON and must bring their own leading comma. Scene(R"(,
  // "count": 5)") puts the key after proxyFile, inside the scatter's object, which is why messages
  // about it begin with nodes[1].object; rootExtra lands after the nodes array, at the root.
  return R"({ "maps": {"m": {"type": "constant", "value": 1}}, "nodes": [
      {"name": "ground", "object": {"type": "mesh", "file": "ground.obj"}},
      {"name": "s", "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh")" +
         scatterExtra + "}}]" + rootExtra + "}";
}

TEST_F(SceneFileTest, RefusesBadInputNamingTheKeyAndLeavesNothingLoaded) {
  // The expected text is a fragment to be found anywhere in the message, so a case can pin the
  // key, the range or the reason and leave the rest free.
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Case kCases[] = {
      {"malformed JSON", "{\n  \"nodes\": [\n    {\"name\": \"a\",,}\n  ]\n}", "malformed JSON at line 3, column 18"},
      {"not an object", "[1, 2]", "must be a JSON object"},
      {"no nodes", R"({"maps": {}})", "the key \"nodes\" is required"},
      {"nodes not an array", R"({"nodes": {}})", "nodes: must be a JSON array"},
      {"unknown root key", Scene("", R"(, "nodez": [])"), "unknown key \"nodez\""},
      {"unknown scatter key", Scene(R"(, "cont": 5)"),
       "nodes[1].object: unknown key \"cont\" (allowed: type, surface, proxyFile, countMask, scaleMask, count, "},
      {"unknown node key", R"({"nodes": [{"name": "a", "object": {"type": "plane"}, "colour": 1}]})",
       "nodes[0]: unknown key \"colour\""},
      {"string for an integer", Scene(R"(, "count": "10")"), "nodes[1].object.count: must be an integer"},
      {"fraction for an integer", Scene(R"(, "seed": 1.5)"), "nodes[1].object.seed: must be an integer"},
      {"number for a yes/no", Scene(R"(, "autoUpdate": 1)"), "nodes[1].object.autoUpdate: must be true or false"},
      {"integer out of range", Scene(R"(, "seed": 70000)"), "seed: 70000 is out of range, allowed 0 to 65535"},
      {"huge integer", Scene(R"(, "count": 18446744073709551615)"), "count: 18446744073709551615 is out of range"},
      {"float out of range", Scene(R"(, "rotateX": 400)"), "rotateX: 400 is out of range, allowed 0 to 360"},
      {"scale below the limit", Scene(R"(, "scaleFrom": 0)"),
       "scaleFrom: 0 is out of range, allowed 1e-05 to 10000000"},
      {"samples 0", Scene(R"(, "samples": 0)"), "samples: 0 is out of range, allowed 1 to 100"},
      {"surface names no node", R"({"nodes": [{"name": "s", "object": {"type": "pelagon", "surface": "nowhere",
        "proxyFile": "box.vrmesh"}}]})",
       "nodes[0].object.surface: no node is named \"nowhere\""},
      {"surface is a scatter object", R"({"nodes": [{"name": "s", "object": {"type": "pelagon", "surface": "s",
        "proxyFile": "box.vrmesh"}}]})",
       "\"s\" is a scatter object"},
      {"no surface", R"({"nodes": [{"name": "s", "object": {"type": "pelagon", "proxyFile": "box.vrmesh"}}]})",
       "the key \"surface\" is required"},
      {"missing OBJ", R"({"nodes": [{"name": "g", "object": {"type": "mesh", "file": "missing.obj"}}]})",
       "nodes[0].object.file: "},
      {"OBJ index out of range", R"({"nodes": [{"name": "g", "object": {"type": "mesh", "file": "bad.obj"}}]})",
       "bad.obj: line 3"},
      {"missing proxy", R"({"nodes": [{"name": "g", "object": {"type": "plane"}}, {"name": "s", "object":
        {"type": "pelagon", "surface": "g", "proxyFile": "none.vrmesh"}}]})",
       "proxyFile: no such file"},
      {"not a proxy", R"({"nodes": [{"name": "g", "object": {"type": "plane"}}, {"name": "s", "object":
        {"type": "pelagon", "surface": "g", "proxyFile": "garbage.vrmesh"}}]})",
       "not a readable proxy file"},
      {"duplicate node name", R"({"nodes": [{"name": "a", "object": {"type": "plane"}},
        {"name": "a", "object": {"type": "sphere"}}]})",
       "nodes[1].name: \"a\" names an earlier node too"},
      {"NUL in a name", R"({"nodes": [{"name": "a\u0000b", "object": {"type": "plane"}}]})",
       "nodes[0].name: must not contain a NUL character"},
      {"unknown object type", R"({"nodes": [{"name": "a", "object": {"type": "cube"}}]})",
       "nodes[0].object.type: \"cube\" is not one of"},
      {"unknown map type", R"({"maps": {"x": {"type": "marble"}}, "nodes": []})", "maps.x.type: \"marble\""},
      {"unknown mask", Scene(R"(, "countMask": "nothing")"), "countMask: no map is named \"nothing\""},
      {"unknown diffuse map", R"({"materials": {"red": {"diffuseMap": "x"}}, "nodes": []})",
       "materials.red.diffuseMap: no map is named \"x\""},
      {"unknown material", R"({"nodes": [{"name": "a", "object": {"type": "plane"}, "material": "x"}]})",
       "nodes[0].material: no material is named \"x\""},
      {"missing bitmap", R"({"maps": {"b": {"type": "bitmap", "file": "none.png"}}, "nodes": []})",
       "maps.b.file: cannot read the PNG image"},
      {"constant with both", R"({"maps": {"c": {"type": "constant", "value": 1, "color": [1, 1, 1]}}, "nodes": []})",
       "give exactly one of"},
      {"colour of two numbers", R"({"materials": {"m": {"diffuse": [1, 0]}}, "nodes": []})",
       "materials.m.diffuse: must be an array of 3 numbers"},
      {"negative colour", R"({"materials": {"m": {"diffuse": [1, -1, 0]}}, "nodes": []})",
       "materials.m.diffuse[1]: -1 is out of range"},
      {"matrix and translate", R"({"nodes": [{"name": "a", "object": {"type": "plane"},
        "transform": {"matrix": [[1,0,0],[0,1,0],[0,0,1],[0,0,0]], "translate": [1, 2, 3]}}]})",
       "not both"},
      {"short matrix row", R"({"nodes": [{"name": "a", "object": {"type": "plane"},
        "transform": {"matrix": [[1,0,0],[0,1],[0,0,1],[0,0,0]]}}]})",
       "transform.matrix[1]: must be an array of 3"},
      {"bad wire colour", R"({"nodes": [{"name": "a", "object": {"type": "plane"}, "wireColor": "red"}]})",
       "wireColor: \"red\" is not a colour of the form #RRGGBB"},
      {"fov 0", R"({"nodes": [], "camera": {"fov": 0}})", "camera.fov: 0 is out of range, allowed 1 to 179"},
      {"camera up along the view", R"({"nodes": [], "camera": {"position": [0, 0, 5], "target": [0, 0, 0]}})",
       "\"up\" must not be zero"},
      {"render width 0", R"({"nodes": [], "render": {"width": 0}})", "render.width: 0 is out of range"},
      {"render unknown key", R"({"nodes": [], "render": {"samples": 4}})", "render: unknown key \"samples\""},
      {"exposure out of range", R"({"nodes": [], "render": {"exposure": 20}})",
       "render.exposure: 20 is out of range, allowed -16 to 16"},
      {"sun towards nowhere", R"({"nodes": [], "light": {"sun": {"direction": [0, 0, 0]}}})",
       "light.sun.direction: must not be zero"},
      {"negative sun", R"({"nodes": [], "light": {"sun": {"intensity": -1}}})",
       "light.sun.intensity: -1 is out of range"},
      {"too many sky samples", R"({"nodes": [], "light": {"sky": {"samples": 65}}})",
       "light.sky.samples: 65 is out of range, allowed 1 to 64"},
      {"unknown light key", R"({"nodes": [], "light": {"moon": {}}})", "light: unknown key \"moon\""},
      {"unknown material type", R"({"materials": {"m": {"type": "glass"}}, "nodes": []})",
       "materials.m.type: \"glass\" is not one of \"standard\", \"multi\""},
      {"multi without materials", R"({"materials": {"m": {"type": "multi"}}, "nodes": []})",
       "materials.m: the key \"materials\" is required"},
      {"multi of none", R"({"materials": {"m": {"type": "multi", "materials": []}}, "nodes": []})",
       "materials.m.materials: must list 1 to 1000 materials, found 0"},
      {"multi naming nothing", R"({"materials": {"m": {"type": "multi", "materials": ["a", "b"]},
        "a": {"diffuse": [1, 0, 0]}}, "nodes": []})",
       "materials.m.materials[1]: no standard material is named \"b\""},
      {"multi naming a multi", R"({"materials": {"m": {"type": "multi", "materials": ["a"]},
        "a": {"type": "multi", "materials": [{"diffuse": [1, 1, 1]}]}}, "nodes": []})",
       "materials.m.materials[0]: no standard material is named \"a\" (sub-materials are standard materials)"},
      {"multi's own material with a bad key", R"({"materials": {"m": {"type": "multi",
        "materials": [{"diffuse": [1, 1, 1], "shine": 1}]}}, "nodes": []})",
       "materials.m.materials[0]: unknown key \"shine\""},
      {"standard material with a multi's key", R"({"materials": {"m": {"materials": []}}, "nodes": []})",
       "materials.m: unknown key \"materials\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write("bad.json", c.text);
    // A try block instead of EXPECT_THROW gives access to the message. ADD_FAILURE does not stop
    // the test, so an accepted file is reported under its case name and the remaining cases still
    // run.
    try {
      LoadScene(path, plugin());
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      // The path must be in the message even when the fault lies in an asset such as bad.obj, so
      // that a user can tell which scene file asked for it.
      EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
      EXPECT_NE(e.message.find(c.expected), std::string::npos) << e.message;
      // The message has to fit on one line, even for the malformed case, whose own text holds line
      // breaks.
      EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
    }
    // Several cases put a valid item before the bad one, such as the first of two nodes with the
    // same name. Checking after each case shows that such a node does not stay behind, and keeps
    // one case from affecting the next.
    EXPECT_TRUE(GetCOREInterface()->Nodes().empty());
    EXPECT_TRUE(GetCOREInterface()->SceneMtls().empty());
  }
  // A scene file that does not exist must raise the same exception type as one with bad content,
  // so callers need just one handler.
  EXPECT_THROW(LoadScene(folder.path("no-such-scene.json"), plugin()), InputError);
}

TEST_F(SceneFileTest, BuildsEveryKindOfItem) {
  // Most values here differ from what an untouched object would likely hold, so a key that is read
  // but not stored shows up below. A few keys are left out on purpose to check defaults:
  // scaleMaskOn, Amount1 and the camera's up.
  const std::string path = folder.write("good.json", R"({
    "maps": {
      "one": {"type": "constant", "value": 0.25},
      "tint": {"type": "constant", "color": [0.1, 0.2, 0.3]},
      "chk": {"type": "checker", "color1": [1, 0, 0], "tiling": [4, 2], "channel": 2},
      "grad": {"type": "gradient", "axis": "v"},
      "noise": {"type": "noise", "size": 3, "space": "object"},
      "colours": {"type": "pelagonTex", "Color3": [0, 0, 1], "Amount3": 50, "Seed": 9}
    },
    "materials": {"red": {"diffuse": [1, 0, 0], "diffuseMap": "chk"}},
    "nodes": [
      {"name": "ground", "object": {"type": "mesh", "file": "ground.obj"}, "material": "red",
       "transform": {"translate": [1, 2, 3], "rotate": [0, 0, 90], "scale": [2, 2, 2]}, "wireColor": "#FF8000"},
      {"name": "floor", "object": {"type": "plane", "width": 3, "length": 5, "widthSegments": 2},
       "transform": {"matrix": [[1, 0, 0], [0, 1, 0], [0, 0, -1], [7, 8, 9]]}, "selected": true},
      {"name": "ball", "object": {"type": "sphere", "radius": 2, "segments": 8}},
      {"name": "scatter", "object": {"type": "pelagon", "surface": "floor", "proxyFile": "box.vrmesh",
       "count": 123, "previewCount": 45, "seed": 7, "useNormal": 0.5, "rotateZ": 90, "moveZTo": 2,
       "fractionalFrames": true, "countMaskOn": false, "startOrientation": 1, "countMask": "one",
       "scaleMask": "noise"}}
    ],
    "camera": {"position": [1, -9, 4], "target": [0, 0, 1], "fov": 60},
    "render": {"width": 320, "height": 200, "spp": 2, "frame": 5}
  })");
  const LoadedScene scene = LoadScene(path, plugin());
  ASSERT_EQ(scene.nodes.size(), 4u);
  ASSERT_EQ(scene.scatterNodes.size(), 1u);
  // The scatter list holds the same node pointers as the full list, not copies, and nodes keep the
  // order of the file: the scatter is fourth, index 3.
  EXPECT_EQ(scene.scatterNodes[0], scene.nodes[3]);
  Interface* ip = GetCOREInterface();

  INode* ground = ip->GetINodeByName("ground");
  ASSERT_NE(ground, nullptr);
  // Points are row vectors on the left of the matrix. (1, 0, 0) scales to (2, 0, 0), turns to (0,
  // 2, 0), and moves by (1, 2, 3) to (1, 4, 3).
  const Point3 p = Point3(1.f, 0.f, 0.f) * ground->GetNodeTM(0);  // scaled, turned a quarter about Z, moved
  EXPECT_NEAR(p.x, 1.f, 1e-5f);
  EXPECT_NEAR(p.y, 4.f, 1e-5f);
  EXPECT_NEAR(p.z, 3.f, 1e-5f);
  // The wire colour keeps red in the lowest byte, the reverse of the text: in #FF8000 red FF goes
  // to bits 0-7, green 80 to bits 8-15 and blue 00 to bits 16-23, giving 0x000080FF.
  EXPECT_EQ(ground->GetWireColor(), 0x000080FFu);
  auto* red = dynamic_cast<StdMtl*>(ground->GetMtl());
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->diffuse, Color(1, 0, 0));
  auto* chk = dynamic_cast<CheckerMap*>(red->diffuseMap);
  ASSERT_NE(chk, nullptr);
  EXPECT_EQ(chk->channel, 2);
  // The first of the two tiling numbers goes to U; swapped numbers would give 2 here.
  EXPECT_EQ(chk->tileU, 4.f);
  const auto* mesh = dynamic_cast<TriObject*>(ground->GetObjectRef());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->mesh.getNumFaces(), 1);
  EXPECT_TRUE(mesh->mesh.mapSupport(1));

  INode* floor = ip->GetINodeByName("floor");
  // The fourth row of a "matrix" is the translation, as in the row-vector convention used for the
  // ground node.
  EXPECT_EQ(floor->GetNodeTM(0).GetTrans(), Point3(7, 8, 9));
  // The third row (0, 0, -1) mirrors Z, so the determinant is -1. A negative sign proves that the
  // matrix was taken as written and not reduced to a rotation and a positive scale.
  EXPECT_LT(floor->GetNodeTM(0).Determinant(), 0.f);
  EXPECT_EQ(ip->GetSelNodeCount(), 1);
  EXPECT_EQ(ip->GetSelNode(0), floor);
  auto* plane = dynamic_cast<PlaneObject*>(floor->GetObjectRef());
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->widthSegments, 2);
  EXPECT_EQ(plane->length, 5.f);
  EXPECT_EQ(dynamic_cast<SphereObject*>(ip->GetINodeByName("ball")->GetObjectRef())->segments, 8);

  Object* scatter = scene.nodes[3]->GetObjectRef();
  EXPECT_EQ(scatter->ClassID(), kPelagonClassId);
  IPublishedParams& sp = ParamsOf(scatter);
  EXPECT_EQ(Param(sp, "surfaceNodeHandle").node, floor->GetHandle());
  // The scene gives a bare file name, and the parameter must hold it joined to the scene file's
  // folder, so the result does not depend on the working directory. Comparing as paths ignores
  // differences such as doubled separators.
  EXPECT_EQ(fs::path(Param(sp, "proxyFile").text), fs::path(folder.path("box.vrmesh")));
  EXPECT_EQ(Param(sp, "count").i, 123);
  EXPECT_EQ(Param(sp, "previewCount").i, 45);
  EXPECT_EQ(Param(sp, "seed").i, 7);
  EXPECT_EQ(Param(sp, "useNormal").f, 0.5f);
  EXPECT_EQ(Param(sp, "rotateZ").f, 90.f);
  EXPECT_EQ(Param(sp, "moveZTo").f, 2.f);
  // Switches share the integer field of a parameter value, so JSON true and false are compared
  // with TRUE and FALSE in .i.
  EXPECT_EQ(Param(sp, "fractionalFrames").i, TRUE);
  EXPECT_EQ(Param(sp, "countMaskOn").i, FALSE);
  EXPECT_EQ(Param(sp, "scaleMaskOn").i, TRUE);  // left at its default
  EXPECT_EQ(Param(sp, "startOrientation").i, 1);
  // Comparing pointers shows that the mask refers to the scene's own map "one" and not to a second
  // map built with the same values.
  EXPECT_EQ(Param(sp, "countMask").map, ip->FindSceneMtl("one"));
  auto* noise = dynamic_cast<NoiseMap*>(Param(sp, "scaleMask").map);
  ASSERT_NE(noise, nullptr);
  EXPECT_TRUE(noise->objectSpace);
  // Loading sets the parameters but must not place any instances; that is left for later.
  EXPECT_FALSE(PlacementOf(scatter).Placed());

  MtlBase* colours = ip->FindSceneMtl("colours");
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->ClassID(), kPelagonTexClassId);
  IPublishedParams& t = ParamsOf(colours);
  EXPECT_EQ(Param(t, "Color3").color, Color(0, 0, 1));
  EXPECT_EQ(Param(t, "Amount3").f, 50.f);
  EXPECT_EQ(Param(t, "Amount1").f, 1.f);  // left at its default
  EXPECT_EQ(Param(t, "Seed").i, 9);

  ASSERT_TRUE(scene.camera.has_value());
  EXPECT_EQ(scene.camera->position, Point3(1, -9, 4));
  EXPECT_EQ(scene.camera->up, Point3(0, 0, 1));
  EXPECT_EQ(scene.camera->fov, 60.f);
  EXPECT_EQ(scene.render.width, 320);
  EXPECT_EQ(scene.render.spp, 2);
  EXPECT_EQ(scene.render.frame, 5);
}

// Every number and switch of the scatter object and the texture within the rollup's
// limits, which the plug-in publishes: the edge value loads, one past it is refused
// naming the range.
TEST_F(SceneFileTest, ParameterLimitsAreTheRollupsAndAreNamedWhenRefused) {
  struct Case {
    // Chooses both the scene to build and the path expected in the message: maps.t for the
    // texture, nodes[1].object for the scatter.
    bool texture;  // a parameter of the scatter texture, else of the scatter object
    const char* name;
    const char* edge;     // the last value allowed
    double stored;        // what the object then holds
    const char* beyond;   // one past it
    const char* refused;  // the message
  };
  // Switches have no range, so their refused value is one of the wrong type: 0 and 1.0 must not
  // pass as yes or no. For scaleFrom, 10000000.5 matters because floats near ten million are 1
  // apart and it would round to 10000000, which is allowed; the limit therefore has to be tested
  // before the number is narrowed to float.
  const Case kCases[] = {
      {false, "count", "10000000", 1e7, "10000001", "10000001 is out of range, allowed 0 to 10000000"},
      {false, "previewCount", "100000", 1e5, "100001", "100001 is out of range, allowed 0 to 100000"},
      {false, "previewMode", "2", 2, "3", "3 is out of range, allowed 0 to 2"},
      {false, "seed", "0", 0, "-1", "-1 is out of range, allowed 0 to 65535"},
      {false, "startOrientation", "5", 5, "6", "6 is out of range, allowed 0 to 5"},
      {false, "samples", "1", 1, "0", "0 is out of range, allowed 1 to 100"},
      {false, "loopMode", "0", 0, "2", "2 is out of range, allowed 0 to 1"},
      {false, "scaleMaskOn", "false", 0, "0", "must be true or false"},
      {false, "movePivotToCenter", "true", 1, "1", "must be true or false"},
      {false, "countMaskOn", "false", 0, "\"no\"", "must be true or false"},
      {false, "autoUpdate", "true", 1, "null", "must be true or false"},
      {false, "fractionalFrames", "true", 1, "1.0", "must be true or false"},
      {false, "dummySize", "0.00001", 0.00001f, "0", "0 is out of range, allowed 1e-05 to 10000000"},
      {false, "scaleFrom", "10000000", 1e7, "10000000.5", "is out of range, allowed 1e-05 to 10000000"},
      {false, "scaleTo", "0.00001", 0.00001f, "-5", "-5 is out of range, allowed 1e-05 to 10000000"},
      {false, "rotateX", "360", 360, "360.5", "360.5 is out of range, allowed 0 to 360"},
      {false, "rotateY", "0", 0, "-0.5", "-0.5 is out of range, allowed 0 to 360"},
      {false, "rotateZ", "360", 360, "720", "720 is out of range, allowed 0 to 360"},
      {false, "moveXFrom", "-10000000", -1e7, "-10000001", "is out of range, allowed -10000000 to 10000000"},
      {false, "moveXTo", "10000000", 1e7, "2e7", "is out of range, allowed -10000000 to 10000000"},
      {false, "moveYFrom", "-10000000", -1e7, "-1e8", "is out of range, allowed -10000000 to 10000000"},
      {false, "moveYTo", "10000000", 1e7, "1e8", "is out of range, allowed -10000000 to 10000000"},
      {false, "moveZFrom", "-10000000", -1e7, "-1e30", "is out of range, allowed -10000000 to 10000000"},
      {false, "moveZTo", "10000000", 1e7, "1e30", "is out of range, allowed -10000000 to 10000000"},
      {false, "useNormal", "10", 10, "10.5", "10.5 is out of range, allowed 0 to 10"},
      {false, "minScale", "0", 0, "-1", "-1 is out of range, allowed 0 to 10000000"},
      {false, "speed", "10000", 1e4, "10001", "10001 is out of range, allowed 0 to 10000"},
      {true, "Amount1", "100", 100, "100.5", "100.5 is out of range, allowed 0 to 100"},
      {true, "Amount2", "0", 0, "-1", "-1 is out of range, allowed 0 to 100"},
      {true, "Amount3", "100", 100, "101", "101 is out of range, allowed 0 to 100"},
      {true, "Amount4", "0", 0, "-0.001", "-0.001 is out of range, allowed 0 to 100"},
      {true, "Amount5", "100", 100, "1000", "1000 is out of range, allowed 0 to 100"},
      {true, "Amount6", "0", 0, "-100", "-100 is out of range, allowed 0 to 100"},
      {true, "Seed", "65535", 65535, "65536", "65536 is out of range, allowed 0 to 65535"},
      {true, "Color1", "[1000, 0, 1]", 1000, "[1001, 0, 1]", "Color1[0]: 1001 is out of range, allowed 0 to 1000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The value is pasted in as raw JSON, so one helper serves numbers, switches, null and arrays.
    // The texture needs no nodes: a map is built and can be found by name even when nothing uses
    // it.
    auto sceneWith = [&c](const char* value) {
      if (!c.texture) return Scene(", \"" + std::string(c.name) + "\": " + value);
      return std::string(R"({"maps": {"t": {"type": "pelagonTex", ")") + c.name + "\": " + value + "}}, \"nodes\": []}";
    };
    const LoadedScene scene = LoadScene(folder.write("limit.json", sceneWith(c.edge)), plugin());
    // A texture is looked up by its map name and a scatter through its node. The cast gives both
    // branches the common base type that the conditional needs. at(0) throws if no scatter was
    // loaded, where an index would read past the end.
    Animatable* object = c.texture ? static_cast<Animatable*>(GetCOREInterface()->FindSceneMtl("t"))
                                   : scene.scatterNodes.at(0)->GetObjectRef();
    ASSERT_NE(object, nullptr);
    IPublishedParams& params = ParamsOf(object);
    const int i = params.FindParam(c.name);
    // A negative index means that the plug-in publishes no parameter of that name. Stopping here
    // keeps the index from reaching GetParamDef.
    ASSERT_GE(i, 0);
    const ParamValue value = Param(params, c.name);
    // The published kind tells which field of the value is in use. Floats are compared after the
    // same narrowing that storing applies, so 0.00001 matches exactly. For a colour just red is
    // compared, as that is the component at the limit. Integers and switches share .i.
    switch (params.GetParamDef(i).kind) {
      case ParamKind::kFloat: EXPECT_EQ(value.f, static_cast<float>(c.stored)); break;
      case ParamKind::kColor: EXPECT_EQ(value.color.r, static_cast<float>(c.stored)); break;
      default: EXPECT_EQ(value.i, static_cast<int>(c.stored)); break;
    }

    // This overwrites the edge scene's file, which has already been read. Everything needed from
    // the first scene has been checked by now, because the second load empties the node list.
    const std::string bad = folder.write("limit.json", sceneWith(c.beyond));
    const std::string key = (c.texture ? "maps.t." : "nodes[1].object.") + std::string(c.name);
    try {
      LoadScene(bad, plugin());
      ADD_FAILURE() << "accepted " << c.beyond;
    } catch (const InputError& e) {
      // Path and key must stand next to each other, for example limit.json: maps.t.Amount1, which
      // is stricter than finding each somewhere. For Color1 the key matches as a prefix, since the
      // message goes on with [0].
      EXPECT_NE(e.message.find(bad + ": " + key), std::string::npos) << e.message;
      EXPECT_NE(e.message.find(c.refused), std::string::npos) << e.message;
    }
    // For a scatter case the edge scene had filled the node list just before, so this also shows
    // that a refused file does not leave the previous scene in place.
    EXPECT_TRUE(GetCOREInterface()->Nodes().empty());
  }
}

// The numbers are chosen so that a wrong order shows. Turning about Y before X would leave the
// point on Y and end at (0, 0, 13); scaling after the turns would stretch Y when the point already
// lies on X and give x = 1 instead of 3.
TEST_F(SceneFileTest, TransformsScaleThenTurnAboutXThenYThenZThenMove) {
  const LoadedScene scene = LoadScene(folder.write("turns.json", R"({"nodes": [{"name": "a",
      "object": {"type": "plane"}, "transform": {"rotate": [90, 90, 0], "scale": [1, 3, 1], "translate": [0, 0, 10]}}]})"),
                                      plugin());
  // +Y, scaled to 3, turned about X onto +Z, then about Y onto +X, then moved.
  const Point3 p = Point3(0.f, 1.f, 0.f) * scene.nodes[0]->GetNodeTM(0);
  EXPECT_NEAR(p.x, 3.f, 1e-5f);
  EXPECT_NEAR(p.y, 0.f, 1e-5f);
  EXPECT_NEAR(p.z, 10.f, 1e-5f);
}

TEST_F(SceneFileTest, OnlyNodesIsRequired) {
  // An empty list of nodes is valid, unlike a missing one. The camera stays unset instead of
  // getting a made-up view, so code that renders must handle its absence, while the render
  // settings always have values.
  const LoadedScene scene = LoadScene(folder.write("min.json", R"({"nodes": []})"), plugin());
  EXPECT_TRUE(scene.nodes.empty());
  EXPECT_FALSE(scene.camera.has_value());
  EXPECT_EQ(scene.render.width, 640);
  EXPECT_EQ(scene.render.height, 360);
  EXPECT_EQ(scene.render.spp, 4);
  const LoadedScene one =
      LoadScene(folder.write("one.json", R"({"nodes": [{"name": "a", "object": {"type": "plane"}}]})"), plugin());
  // A count of one after a second load shows that scenes replace each other; they do not add up.
  ASSERT_EQ(one.nodes.size(), 1u);
  // A node without a "transform" gets exactly the identity, so no tolerance is needed.
  EXPECT_TRUE(one.nodes[0]->GetNodeTM(0) == Matrix3());
}

// Hostile scene files, run through the program: each is refused with one short line
// naming the file, the key and the reason, and nothing is rendered. Before, these
// escaped as library errors without a file, cut the reason in the wrong place,
// overflowed the stack, loaded devices, folders and binary files as empty meshes (or
// never ended), loaded a shorter name than the path, or aborted in the ray kernel.
TEST(SceneFileProgram, RefusesHostileInputNamingFileKeyAndReason) {
  // A plain TEST without the plug-in fixture is enough, because each case runs in a process of its
  // own. A crash or a hang there then fails one case and does not take the test program down.
  SceneFolder folder;
  fs::create_directories(folder.path("folder.obj"));
  // Opening a pipe for reading waits until something opens it for writing, and nothing here does.
  // The loader must therefore look at the file's type before it opens the file.
  ASSERT_EQ(::mkfifo(folder.path("pipe.obj").c_str(), 0600), 0);
  const char kPngStart[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x08\0\0\0\x06\x08\x02\0\0\0";  // signature and header
  // The data holds zero bytes, so the length is passed explicitly; a string made from the pointer
  // alone would end at the first of them. The 1 taken off is the literal's own terminator.
  folder.write("image.png", std::string(kPngStart, sizeof(kPngStart) - 1));
  auto mesh = [](const std::string& file) {
    return R"({"nodes": [{"name": "g", "object": {"type": "mesh", "file": ")" + file + R"("}}]})";
  };
  // The bad transform is on node 0. Limits on the entries alone are not enough: 1e-19 lies within
  // -100000 to 100000, but its inverse is about 1e19. Nor would the determinant do for the scale
  // 1e4, 1e4, 1e-8, whose product is 1.
  auto transformed = [](const std::string& transform, const std::string& object = R"({"type": "plane"})") {
    return R"({"nodes": [{"name": "a", "object": )" + object + R"(, "transform": )" + transform +
           R"(}, {"name": "b", "object": {"type": "sphere", "radius": 1}}]})";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Columns follow from the text. In the deep case the brackets start at column 35; the root and
  // "render" take levels 1 and 2, so column 35 opens level 3, column 96 level 64, and column 97 is
  // the first one too deep. The unterminated string is reported at column 42, one past the last
  // character. The replace calls swap the 10 characters of box.vrmesh for another name.
  const Case kCases[] = {
      {"number beyond a double", R"({"nodes": [], "render": {"width": 1e400}})",
       "malformed JSON at line 1, column 39: number overflow parsing '1e400'"},
      {"NaN", R"({"nodes": [], "render": {"spp": NaN}})",
       "malformed JSON at line 1, column 33: syntax error while parsing value - invalid literal; last read: "},
      {"unterminated string", R"({"nodes": [], "render": {"width": "a: b}})",
       "line 1, column 42: syntax error while parsing value - invalid string: missing closing quote; last read: "
       R"('"a: b}}')"},
      {"nesting 100000 deep",
       R"({"nodes": [], "render": {"width": )" + std::string(100000, '[') + std::string(100000, ']') + "}}",
       "malformed JSON at line 1, column 97: arrays and objects nest deeper than 64 levels"},
      {"a long array quoted",
       [] {
         // Builds the numbers 0 to 99999 as one array where an integer belongs. The message may
         // quote the start of the value but not all of it, which the size limit in the loop below
         // enforces.
         std::string items = "0";
         for (int i = 1; i < 100000; ++i) items += "," + std::to_string(i);
         return R"({"nodes": [], "render": {"width": [)" + items + "]}}";
       }(),
       "render.width: must be an integer (allowed 1 to 16384), found [0,1,2,3,"},
      {"mesh file a folder", mesh("folder.obj"), "nodes[0].object.file: is a folder, not a file: "},
      {"mesh file /dev/null", mesh("/dev/null"),
       "nodes[0].object.file: is not a regular file (a device, pipe or socket): /dev/null"},
      {"mesh file /dev/zero", mesh("/dev/zero"),
       "nodes[0].object.file: is not a regular file (a device, pipe or socket): /dev/zero"},
      {"mesh file a pipe", mesh("pipe.obj"), "nodes[0].object.file: is not a regular file"},
      {"mesh file a PNG", mesh("image.png"), "nodes[0].object.file: is not a text file (it holds binary data"},
      {"mesh file a proxy", mesh("box.vrmesh"), "nodes[0].object.file: is not a text file"},
      {"NUL in the mesh path", mesh(R"(ground.obj\u0000.png)"),
       "nodes[0].object.file: must not contain a NUL character: " + folder.path("ground.obj") + "\\0.png"},
      {"NUL in the proxy path", Scene("").replace(Scene("").find("box.vrmesh"), 10, R"(box.vrmesh\u0000x)"),
       "nodes[1].object.proxyFile: must not contain a NUL character"},
      {"proxy file a pipe", Scene("").replace(Scene("").find("box.vrmesh"), 10, "pipe.obj"),
       "nodes[1].object.proxyFile: is not a regular file"},
      {"matrix entry 1e19", transformed(R"({"matrix": [[1e19, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]]})"),
       "nodes[0].transform.matrix[0][0]: 1e+19 is out of range, allowed -100000 to 100000"},
      {"matrix shrinking 1e-19",
       transformed(R"({"matrix": [[1e-19, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]]})",
                   R"({"type": "sphere", "radius": 1})"),
       "nodes[0].transform.matrix: its 3x3 part shrinks too far: its inverse has an entry of 9.99999998e+18, "
       "allowed -100000 to 100000 (or a singular part)"},
      {"scale too large", transformed(R"({"scale": [5e5, 5e5, 2e-6]})", R"({"type": "sphere", "radius": 1e7})"),
       "nodes[0].transform.scale[0]: 500000.0 is out of range, allowed -100000 to 100000"},
      {"scale shrinking too far", transformed(R"({"scale": [1e4, 1e4, 1e-8]})", R"({"type": "sphere", "radius": 1e7})"),
       "nodes[0].transform.scale[2]: 1e-08 shrinks too far, allowed 0 or a magnitude of 1e-05 to 100000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write("hostile.json", c.text);
    // Removes any image left by an earlier case, so the check at the end speaks for this run
    // alone.
    fs::remove(folder.path("out.png"));
    // A run that does not stop (a pipe read without a writer) fails by the timeout.
    const CommandOutput r = RunCommand("timeout 120 " + std::string(PELAGON_CLI) + " render " + path + " -o " +
                                       folder.path("out.png") + " --width 8 --height 6 --spp 1 2>&1");
    // The timeout command exits with 124 when the time runs out, so asking for exactly 1 tells a
    // refusal from a hang. The output is cut to 300 characters in failure reports because a faulty
    // message could echo a very long input.
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 300);
    // rfind with position 0 can match only at the start, so this asks that the output begin with
    // the program's name and the path, with no other text before them.
    EXPECT_EQ(r.out.rfind("pelagon: " + path + ": ", 0), 0u) << r.out.substr(0, 300);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out.substr(0, 300);
    // The first line break must also be the last character, which means exactly one line. Standard
    // error is merged into the output, so stray warnings from libraries count too.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out.substr(0, 300);
    EXPECT_LT(r.out.size(), 400u);
    // A refusal must come before any output is written; a partial or empty image could be taken
    // for a result.
    EXPECT_FALSE(fs::exists(folder.path("out.png")));
  }
}

}  // namespace
