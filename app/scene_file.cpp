// Reading a scene file happens in two passes: the whole file is checked and turned
// into plain descriptions (OBJ files read, images and proxies opened to see that
// they can be), and only then is the host scene built from them, so that a refused
// file leaves nothing behind.
#include "app/scene_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <variant>

#include "app/obj_import.h"
#include "app/scene_json.h"
#include "host/interface.h"
#include "host/plugin_loader.h"
#include "host/primitives.h"
#include "host/std_maps.h"
#include "host/std_mtl.h"
#include "meshfile/def_mesh_file.h"
#include "scatter/pelagon.h"
#include "scatter/pelagon_params.h"
#include "texture/pelagon_tex.h"

namespace {

namespace fs = std::filesystem;

// ---- descriptions ------------------------------------------------------------------

struct ConstantSpec { bool mono = true; float value = 0.f; Color color; };
struct CheckerSpec { Color color1{0, 0, 0}, color2{1, 1, 1}; int channel = 1; Point3 tiling{1.f, 1.f, 0.f}; };
struct GradientSpec { Color color1{0, 0, 0}, color2{1, 1, 1}; int channel = 1; int axis = 0; };
struct NoiseSpec { Color color1{0, 0, 0}, color2{1, 1, 1}; float size = 1.f; int space = 0; };
struct BitmapSpec { std::string file; int channel = 1; Point3 tiling{1.f, 1.f, 0.f}; };
struct PelagonTexSpec { Color colors[6] = {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
                        float amounts[6] = {1, 1, 0, 0, 0, 0}; int seed = 0; };
using MapSpec = std::variant<ConstantSpec, CheckerSpec, GradientSpec, NoiseSpec, BitmapSpec, PelagonTexSpec>;

struct MaterialSpec { Color diffuse{0.5f, 0.5f, 0.5f}; std::string diffuseMap; };

struct MeshSpec { Mesh mesh; };
struct PlaneSpec { float width = 10.f, length = 10.f; int widthSegments = 1, lengthSegments = 1; };
struct SphereSpec { float radius = 1.f; int segments = 16; };
struct ScatterSpec {
  std::string surface, proxyFile, countMask, scaleMask;
  std::map<std::string, int> ints;      // by member name
  std::map<std::string, float> floats;  // by member name
};
using ObjectSpec = std::variant<MeshSpec, PlaneSpec, SphereSpec, ScatterSpec>;

struct NodeSpec {
  std::string name;
  Matrix3 tm;
  ObjectSpec object;
  std::string material;
  DWORD wireColor = 0x00FFFFFF;
  bool selected = false;
};

struct SceneSpec {
  std::map<std::string, MapSpec> maps;
  std::map<std::string, MaterialSpec> materials;
  std::vector<NodeSpec> nodes;
  std::optional<SceneCamera> camera;
  SceneRenderSettings render;
};

// ---- reading -----------------------------------------------------------------------

constexpr const char* kBoolParams[] = {"scaleMaskOn", "movePivotToCenter", "countMaskOn", "autoUpdate",
                                       "fractionalFrames"};

struct Limits { double min, max; };

// The rollup's limits of the scatter object's parameters.
Limits ParamLimits(const std::string& name) {
  static const std::map<std::string, Limits> kLimits = {
      {"count", {0, 10000000}},         {"previewCount", {0, 100000}},   {"previewMode", {0, 2}},
      {"seed", {0, 65535}},             {"startOrientation", {0, 5}},    {"samples", {1, 100}},
      {"loopMode", {0, 1}},             {"dummySize", {0.00001, 1e7}},   {"scaleFrom", {0.00001, 1e7}},
      {"scaleTo", {0.00001, 1e7}},      {"rotateX", {0, 360}},           {"rotateY", {0, 360}},
      {"rotateZ", {0, 360}},            {"useNormal", {0, 10}},          {"minScale", {0, 1e7}},
      {"speed", {0, 10000}}};
  const auto it = kLimits.find(name);
  return it != kLimits.end() ? it->second : Limits{-1e7, 1e7};  // the Move group
}

bool IsBoolParam(const std::string& name) {
  for (const char* b : kBoolParams) {
    if (name == b) return true;
  }
  return false;
}

class SceneReader {
 public:
  explicit SceneReader(const std::string& path) : path_(path), folder_(fs::path(path).parent_path()) {}

  SceneSpec read() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw InputError{path_ + ": cannot open the scene file"};
    std::ostringstream text;
    text << in.rdbuf();
    const nlohmann::json root = ParseJsonText(path_, text.str());
    const JsonReader r(path_, root);
    r.allowOnly({"maps", "materials", "nodes", "camera", "render"});
    SceneSpec scene;
    if (r.has("maps")) readMaps(r.at("maps"), scene);
    if (r.has("materials")) readMaterials(r.at("materials"), scene);
    if (!r.has("nodes")) r.fail("the key \"nodes\" is required");
    readNodes(r.at("nodes"), scene);
    if (r.has("camera")) scene.camera = readCamera(r.at("camera"));
    if (r.has("render")) scene.render = readRender(r.at("render"));
    return scene;
  }

 private:
  std::string resolve(const std::string& file) const {
    const fs::path p(file);
    return p.is_absolute() ? p.string() : (folder_ / p).string();
  }

  void readMaps(const JsonReader& r, SceneSpec& scene) {
    r.expectObject();
    for (const auto& item : r.value().items()) {
      const JsonReader m = r.at(item.key().c_str());
      m.expectObject();
      int type = -1;
      if (!m.has("type")) m.fail("the key \"type\" is required");
      m.readChoice("type", type, {"constant", "checker", "gradient", "noise", "bitmap", "pelagonTex"});
      scene.maps.emplace(item.key(), readMap(m, type));
    }
  }

  MapSpec readMap(const JsonReader& m, int type) {
    switch (type) {
      case 0: {
        m.allowOnly({"type", "value", "color"});
        if (m.has("value") == m.has("color")) m.fail("give exactly one of \"value\" and \"color\"");
        ConstantSpec c;
        c.mono = m.has("value");
        m.readFloat("value", c.value, -kCoordinateLimit, kCoordinateLimit);
        m.readColor("color", c.color);
        return c;
      }
      case 1: {
        m.allowOnly({"type", "color1", "color2", "channel", "tiling"});
        CheckerSpec c;
        m.readColor("color1", c.color1);
        m.readColor("color2", c.color2);
        m.readInt("channel", c.channel, 0, MAX_MESHMAPS - 1);
        readTiling(m, c.tiling);
        return c;
      }
      case 2: {
        m.allowOnly({"type", "color1", "color2", "channel", "axis"});
        GradientSpec g;
        m.readColor("color1", g.color1);
        m.readColor("color2", g.color2);
        m.readInt("channel", g.channel, 0, MAX_MESHMAPS - 1);
        m.readChoice("axis", g.axis, {"u", "v"});
        return g;
      }
      case 3: {
        m.allowOnly({"type", "color1", "color2", "size", "space"});
        NoiseSpec n;
        m.readColor("color1", n.color1);
        m.readColor("color2", n.color2);
        m.readFloat("size", n.size, 0.00001, kCoordinateLimit);
        m.readChoice("space", n.space, {"world", "object"});
        return n;
      }
      case 4: {
        m.allowOnly({"type", "file", "channel", "tiling"});
        BitmapSpec b;
        b.file = resolve(m.requireString("file"));
        m.readInt("channel", b.channel, 0, MAX_MESHMAPS - 1);
        readTiling(m, b.tiling);
        BitmapMap probe;
        probe.file = b.file;
        if (!probe.LoadMapFiles(0)) m.failAt("file", "cannot read the PNG image " + b.file);
        return b;
      }
      default: {
        m.allowOnly({"type", "Color1", "Color2", "Color3", "Color4", "Color5", "Color6", "Amount1", "Amount2",
                     "Amount3", "Amount4", "Amount5", "Amount6", "Seed"});
        PelagonTexSpec t;
        for (int i = 0; i < 6; ++i) {
          const std::string color = "Color" + std::to_string(i + 1), amount = "Amount" + std::to_string(i + 1);
          m.readColor(color.c_str(), t.colors[i]);
          m.readFloat(amount.c_str(), t.amounts[i], 0, 100);
        }
        m.readInt("Seed", t.seed, 0, 65535);
        return t;
      }
    }
  }

  static void readTiling(const JsonReader& m, Point3& tiling) {
    float uv[2] = {tiling.x, tiling.y};
    m.readNumbers("tiling", uv, 2, 0.0001, 10000);
    tiling = Point3(uv[0], uv[1], 0.f);
  }

  void readMaterials(const JsonReader& r, SceneSpec& scene) {
    r.expectObject();
    for (const auto& item : r.value().items()) {
      const JsonReader m = r.at(item.key().c_str());
      m.allowOnly({"diffuse", "diffuseMap"});
      MaterialSpec spec;
      m.readColor("diffuse", spec.diffuse);
      m.readString("diffuseMap", spec.diffuseMap);
      if (!spec.diffuseMap.empty() && !scene.maps.count(spec.diffuseMap)) {
        m.failAt("diffuseMap", "no map is named \"" + spec.diffuseMap + "\"");
      }
      scene.materials.emplace(item.key(), std::move(spec));
    }
  }

  void readNodes(const JsonReader& r, SceneSpec& scene) {
    r.expectArray();
    for (size_t i = 0; i < r.value().size(); ++i) {
      const JsonReader n = r.at(i);
      n.allowOnly({"name", "transform", "object", "material", "wireColor", "selected"});
      NodeSpec node;
      node.name = n.requireString("name");
      if (node.name.empty()) n.failAt("name", "must not be empty");
      for (const NodeSpec& other : scene.nodes) {
        if (other.name == node.name) n.failAt("name", "\"" + node.name + "\" names an earlier node too");
      }
      if (n.has("transform")) node.tm = readTransform(n.at("transform"));
      if (!n.has("object")) n.fail("the key \"object\" is required");
      node.object = readObject(n.at("object"));
      n.readString("material", node.material);
      if (!node.material.empty() && !scene.materials.count(node.material)) {
        n.failAt("material", "no material is named \"" + node.material + "\"");
      }
      if (n.has("wireColor")) node.wireColor = readWireColor(n);
      n.readBool("selected", node.selected);
      scene.nodes.push_back(std::move(node));
    }
    checkReferences(r, scene);
  }

  static Matrix3 readTransform(const JsonReader& t) {
    t.allowOnly({"translate", "rotate", "scale", "matrix"});
    if (t.has("matrix")) {
      if (t.has("translate") || t.has("rotate") || t.has("scale")) {
        t.fail("give either \"matrix\" or \"translate\", \"rotate\" and \"scale\", not both");
      }
      const JsonReader rows = t.at("matrix");
      if (!rows.value().is_array() || rows.value().size() != 4) t.failAt("matrix", "must be 4 rows of 3 numbers");
      Matrix3 m;
      for (size_t i = 0; i < 4; ++i) {
        float row[3];
        rows.readNumbers(i, row, 3, -1e30, 1e30);
        m.SetRow(static_cast<int>(i), Point3(row[0], row[1], row[2]));
      }
      m.ValidateFlags();
      return m;
    }
    Point3 translate, rotateDeg, scale(1.f, 1.f, 1.f);
    t.readPoint("translate", translate, -kCoordinateLimit, kCoordinateLimit);
    t.readPoint("rotate", rotateDeg, -36000, 36000);
    t.readPoint("scale", scale, -kCoordinateLimit, kCoordinateLimit);
    constexpr float kDegToRad = 0.017453292519943f;
    Matrix3 m = ScaleMatrix(scale);
    m.RotateX(rotateDeg.x * kDegToRad);
    m.RotateY(rotateDeg.y * kDegToRad);
    m.RotateZ(rotateDeg.z * kDegToRad);
    m.Translate(translate);
    m.ValidateFlags();
    return m;
  }

  static DWORD readWireColor(const JsonReader& n) {
    std::string text;
    n.readString("wireColor", text);
    const bool ok = text.size() == 7 && text[0] == '#' &&
                    text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!ok) n.failAt("wireColor", "\"" + text + "\" is not a colour of the form #RRGGBB");
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    // The host keeps colours as 0x00BBGGRR.
    return static_cast<DWORD>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
  }

  ObjectSpec readObject(const JsonReader& o) {
    o.expectObject();
    if (!o.has("type")) o.fail("the key \"type\" is required");
    int type = -1;
    o.readChoice("type", type, {"mesh", "plane", "sphere", "pelagon"});
    switch (type) {
      case 0: {
        o.allowOnly({"type", "file"});
        const std::string file = resolve(o.requireString("file"));
        try {
          return MeshSpec{MeshFromObj(LoadObjFile(file))};
        } catch (const InputError& e) {
          o.failAt("file", e.message);
        }
      }
      case 1: {
        o.allowOnly({"type", "width", "length", "widthSegments", "lengthSegments"});
        PlaneSpec p;
        o.readFloat("width", p.width, 0.00001, kCoordinateLimit);
        o.readFloat("length", p.length, 0.00001, kCoordinateLimit);
        o.readInt("widthSegments", p.widthSegments, 1, 1000);
        o.readInt("lengthSegments", p.lengthSegments, 1, 1000);
        return p;
      }
      case 2: {
        o.allowOnly({"type", "radius", "segments"});
        SphereSpec s;
        o.readFloat("radius", s.radius, 0.00001, kCoordinateLimit);
        o.readInt("segments", s.segments, 4, 1000);
        return s;
      }
      default: return readScatter(o);
    }
  }

  ScatterSpec readScatter(const JsonReader& o) {
    for (const auto& item : o.value().items()) {
      const std::string& key = item.key();
      if (key == "type" || key == "surface" || key == "proxyFile" || key == "countMask" || key == "scaleMask") continue;
      bool known = false;
      for (const IntParam& p : kIntParams) known = known || key == p.name;
      for (const FloatParam& p : kFloatParams) known = known || key == p.name;
      if (!known) {
        o.fail("unknown key \"" + key + "\" (allowed: surface, proxyFile, countMask, scaleMask and the scatter "
               "parameters by member name)");
      }
    }
    ScatterSpec s;
    s.surface = o.requireString("surface");
    s.proxyFile = o.requireString("proxyFile");
    if (s.proxyFile.empty()) o.failAt("proxyFile", "must not be empty");
    s.proxyFile = resolve(s.proxyFile);
    if (s.proxyFile.size() >= kProxyFileSize) {
      o.failAt("proxyFile", "the path is " + std::to_string(s.proxyFile.size()) + " characters long, allowed up to " +
                                std::to_string(kProxyFileSize - 1));
    }
    DefMeshFile reader;
    if (!fs::exists(s.proxyFile)) o.failAt("proxyFile", "no such file: " + s.proxyFile);
    if (!reader.openFile(s.proxyFile.c_str())) o.failAt("proxyFile", "not a readable proxy file: " + s.proxyFile);
    reader.closeFile();
    o.readString("countMask", s.countMask);
    o.readString("scaleMask", s.scaleMask);
    for (const IntParam& p : kIntParams) {
      if (!o.has(p.name)) continue;
      if (IsBoolParam(p.name)) {
        bool b = false;
        o.readBool(p.name, b);
        s.ints[p.name] = b ? 1 : 0;
      } else {
        const Limits l = ParamLimits(p.name);
        int v = 0;
        o.readInt(p.name, v, static_cast<long long>(l.min), static_cast<long long>(l.max));
        s.ints[p.name] = v;
      }
    }
    for (const FloatParam& p : kFloatParams) {
      if (!o.has(p.name)) continue;
      const Limits l = ParamLimits(p.name);
      float v = 0;
      o.readFloat(p.name, v, l.min, l.max);
      s.floats[p.name] = v;
    }
    return s;
  }

  // Surfaces and masks name things defined elsewhere in the file.
  static void checkReferences(const JsonReader& nodes, const SceneSpec& scene) {
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
      const auto* scatter = std::get_if<ScatterSpec>(&scene.nodes[i].object);
      if (scatter == nullptr) continue;
      const JsonReader o = nodes.at(i).at("object");
      const NodeSpec* surface = nullptr;
      for (const NodeSpec& n : scene.nodes) {
        if (n.name == scatter->surface) surface = &n;
      }
      if (surface == nullptr) o.failAt("surface", "no node is named \"" + scatter->surface + "\"");
      if (std::holds_alternative<ScatterSpec>(surface->object)) {
        o.failAt("surface", "\"" + scatter->surface + "\" is a scatter object, not a mesh, plane or sphere");
      }
      for (const char* key : {"countMask", "scaleMask"}) {
        const std::string& name = std::strcmp(key, "countMask") == 0 ? scatter->countMask : scatter->scaleMask;
        if (!name.empty() && !scene.maps.count(name)) o.failAt(key, "no map is named \"" + name + "\"");
      }
    }
  }

  static SceneCamera readCamera(const JsonReader& c) {
    c.allowOnly({"position", "target", "up", "fov"});
    SceneCamera camera;
    c.readPoint("position", camera.position, -kCoordinateLimit, kCoordinateLimit);
    c.readPoint("target", camera.target, -kCoordinateLimit, kCoordinateLimit);
    c.readPoint("up", camera.up, -kCoordinateLimit, kCoordinateLimit);
    c.readFloat("fov", camera.fov, 1, 179);
    if (camera.position == camera.target) c.fail("\"position\" and \"target\" must differ");
    if (Length(CrossProd(camera.target - camera.position, camera.up)) == 0.f) {
      c.fail("\"up\" must not be zero or point along the view");
    }
    return camera;
  }

  static SceneRenderSettings readRender(const JsonReader& r) {
    r.allowOnly({"width", "height", "spp", "frame"});
    SceneRenderSettings s;
    r.readInt("width", s.width, 1, 16384);
    r.readInt("height", s.height, 1, 16384);
    r.readInt("spp", s.spp, 1, 4096);
    r.readInt("frame", s.frame, -1000000, 1000000);
    return s;
  }

  std::string path_;
  fs::path folder_;
};

// ---- building ----------------------------------------------------------------------

ClassDesc* FindClass(PluginLibrary& plugin, const Class_ID& id, const std::string& file, const char* what) {
  for (ClassDesc* cd : plugin.Classes()) {
    if (cd->ClassID() == id) return cd;
  }
  throw InputError{file + ": the plug-in " + plugin.Path() + " has no " + what + " class"};
}

Texmap* MakeMap(const MapSpec& spec, PluginLibrary& plugin, const std::string& file) {
  if (const auto* c = std::get_if<ConstantSpec>(&spec)) {
    return c->mono ? new ConstantMap(c->value) : new ConstantMap(c->color);
  }
  if (const auto* c = std::get_if<CheckerSpec>(&spec)) {
    auto* m = new CheckerMap;
    m->color1 = c->color1;
    m->color2 = c->color2;
    m->channel = c->channel;
    m->tileU = c->tiling.x;
    m->tileV = c->tiling.y;
    return m;
  }
  if (const auto* g = std::get_if<GradientSpec>(&spec)) {
    auto* m = new GradientMap;
    m->color1 = g->color1;
    m->color2 = g->color2;
    m->channel = g->channel;
    m->axis = g->axis;
    return m;
  }
  if (const auto* n = std::get_if<NoiseSpec>(&spec)) {
    auto* m = new NoiseMap;
    m->color1 = n->color1;
    m->color2 = n->color2;
    m->size = n->size;
    m->objectSpace = n->space == 1;
    return m;
  }
  if (const auto* b = std::get_if<BitmapSpec>(&spec)) {
    auto* m = new BitmapMap;
    m->file = b->file;
    m->channel = b->channel;
    m->tileU = b->tiling.x;
    m->tileV = b->tiling.y;
    m->LoadMapFiles(0);
    return m;
  }
  const auto& t = std::get<PelagonTexSpec>(spec);
  auto* tex = static_cast<PelagonTex*>(FindClass(plugin, kPelagonTexClassId, file, "scatter texture")->Create(FALSE));
  Color* colors[6] = {&tex->Color1, &tex->Color2, &tex->Color3, &tex->Color4, &tex->Color5, &tex->Color6};
  float* amounts[6] = {&tex->Amount1, &tex->Amount2, &tex->Amount3, &tex->Amount4, &tex->Amount5, &tex->Amount6};
  for (int i = 0; i < 6; ++i) {
    *colors[i] = t.colors[i];
    *amounts[i] = t.amounts[i];
  }
  tex->Seed = t.seed;
  return tex;
}

Object* MakeObject(const ObjectSpec& spec, ClassDesc* scatterClass) {
  if (const auto* m = std::get_if<MeshSpec>(&spec)) {
    TriObject* tri = CreateNewTriObject();
    tri->mesh = m->mesh;
    return tri;
  }
  if (const auto* p = std::get_if<PlaneSpec>(&spec)) {
    auto* plane = new PlaneObject;
    plane->width = p->width;
    plane->length = p->length;
    plane->widthSegments = p->widthSegments;
    plane->lengthSegments = p->lengthSegments;
    return plane;
  }
  if (const auto* s = std::get_if<SphereSpec>(&spec)) {
    auto* sphere = new SphereObject;
    sphere->radius = s->radius;
    sphere->segments = s->segments;
    return sphere;
  }
  return static_cast<Pelagon*>(scatterClass->Create(FALSE));
}

Texmap* SceneMap(const std::string& name) {
  if (name.empty()) return nullptr;
  MtlBase* m = GetCOREInterface()->FindSceneMtl(name);
  return m && m->SuperClassID() == TEXMAP_CLASS_ID ? static_cast<Texmap*>(m) : nullptr;
}

void SetScatterParameters(Pelagon& p, const ScatterSpec& spec, const std::map<std::string, INode*>& byName) {
  std::strncpy(p.proxyFile, spec.proxyFile.c_str(), sizeof(p.proxyFile) - 1);
  p.proxyFile[sizeof(p.proxyFile) - 1] = '\0';
  p.surfaceNodeHandle = byName.at(spec.surface)->GetHandle();
  p.countMask = SceneMap(spec.countMask);
  p.scaleMask = SceneMap(spec.scaleMask);
  for (const IntParam& param : kIntParams) {
    const auto it = spec.ints.find(param.name);
    if (it != spec.ints.end()) p.*param.member = it->second;
  }
  for (const FloatParam& param : kFloatParams) {
    const auto it = spec.floats.find(param.name);
    if (it != spec.floats.end()) p.*param.member = it->second;
  }
}

LoadedScene Build(const SceneSpec& spec, PluginLibrary& plugin, const std::string& file) {
  Interface* ip = GetCOREInterface();
  ClassDesc* scatterClass = nullptr;
  for (const NodeSpec& n : spec.nodes) {
    if (std::holds_alternative<ScatterSpec>(n.object) && !scatterClass) {
      scatterClass = FindClass(plugin, kPelagonClassId, file, "scatter object");
    }
  }
  for (const auto& [name, map] : spec.maps) {
    Texmap* texmap = MakeMap(map, plugin, file);
    texmap->SetName(name);
    ip->AddSceneMtl(texmap);
  }
  for (const auto& [name, material] : spec.materials) {
    auto* mtl = new StdMtl;
    mtl->SetName(name);
    mtl->diffuse = material.diffuse;
    mtl->SetDiffuseMap(SceneMap(material.diffuseMap));
    ip->AddSceneMtl(mtl);
  }
  LoadedScene scene;
  scene.path = file;
  scene.camera = spec.camera;
  scene.render = spec.render;
  std::map<std::string, INode*> byName;
  for (const NodeSpec& n : spec.nodes) {
    INode* node = ip->CreateObjectNode(MakeObject(n.object, scatterClass));
    node->SetName(n.name.c_str());
    node->SetNodeTM(0, n.tm);
    node->SetWireColor(n.wireColor);
    if (!n.material.empty()) node->SetMtl(static_cast<Mtl*>(ip->FindSceneMtl(n.material)));
    byName[n.name] = node;
    scene.nodes.push_back(node);
  }
  for (size_t i = 0; i < spec.nodes.size(); ++i) {
    const auto* scatter = std::get_if<ScatterSpec>(&spec.nodes[i].object);
    if (scatter == nullptr) continue;
    SetScatterParameters(*static_cast<Pelagon*>(scene.nodes[i]->GetObjectRef()), *scatter, byName);
    scene.scatterNodes.push_back(scene.nodes[i]);
  }
  for (size_t i = 0; i < spec.nodes.size(); ++i) {
    if (spec.nodes[i].selected) ip->SelectNode(scene.nodes[i], 0);
  }
  return scene;
}

}  // namespace

LoadedScene LoadScene(const std::string& path, PluginLibrary& plugin) {
  Interface* ip = GetCOREInterface();
  ip->ResetScene();
  try {
    const SceneSpec spec = SceneReader(path).read();
    return Build(spec, plugin, path);
  } catch (...) {
    ip->ResetScene();
    throw;
  }
}
