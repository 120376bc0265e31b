// Reading a scene file happens in two passes. The whole file is checked first and
// its maps and objects are made as it is read, owned here (OBJ files read, images
// loaded, proxies opened to see that they can be); only then are they handed to the
// host's scene, so that a refused file leaves nothing behind.
#include "app/scene_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "app/input_file.h"
#include "app/obj_import.h"
#include "app/scene_json.h"
#include "app/scene_reference.h"
#include "host/interface.h"
#include "host/plugin_loader.h"
#include "host/primitives.h"
#include "host/published_params.h"
#include "host/std_maps.h"
#include "host/std_mtl.h"
#include "meshfile/def_mesh_file.h"
#include "renderer/host_convert.h"
#include "renderer/voxel_hold.h"
#include "renderer/voxel_memory_budget.h"
#include "scatter/pelagon_published.h"

namespace {

namespace fs = std::filesystem;

// ---- descriptions ------------------------------------------------------------------

// Host items made while reading, deleted the host's way unless the scene takes them.
struct HostDeleter {
  void operator()(Animatable* a) const { a->DeleteThis(); }
};
template <class T>
using HostPtr = std::unique_ptr<T, HostDeleter>;

// A standard material, or a multi material whose sub-materials shade the faces of
// their material number: a standard material of the file by name, or one of its own.
struct StandardEntry {
  Color diffuse{0.5f, 0.5f, 0.5f};
  std::string diffuseMap;
};
struct SubMaterialEntry {
  std::string name;
  StandardEntry own;
};  // name: one of the file's
struct MaterialEntry {
  StandardEntry standard;
  bool multi = false;
  std::vector<SubMaterialEntry> subMaterials;
};

struct NodeEntry {
  std::string name;
  Matrix3 tm;
  HostPtr<Object> object;
  std::string surface;                 // scatter objects: the surface node's name
  IPublishedParams* params = nullptr;  // scatter objects: their parameters, and
  int surfaceParam = -1;               // the one that takes the surface node
  std::string material;
  DWORD wireColor = 0x00FFFFFF;
  bool selected = false;
};

struct SceneContents {
  std::map<std::string, HostPtr<Texmap>> maps;
  std::map<std::string, MaterialEntry> materials;
  std::vector<NodeEntry> nodes;
  std::optional<SceneCamera> camera;
  SceneRenderSettings render;
  VUtils::Lighting lighting;
  InputFiles inputs;
  std::vector<std::string> warnings;
};

// ---- reading -----------------------------------------------------------------------

// Node transforms the renderer can trace. Its ray kernel refuses coordinates past
// about 1.8e18, and a ray reaches a node's geometry through the inverse of the
// node's transform: a default camera far out from a scene made large by one node,
// looking at a node shrunk by as much, takes rays there (a scale of 5e5 aborts,
// 3e5 does not). So the 3x3 part of a transform and of its inverse keep every entry
// within this bound: scales of 1e-5 to 1e5 in magnitude, or 0.
constexpr double kTransformScaleLimit = 1e5;

// The parameters that an object made through the plug-in publishes; `what` names
// the object in the message when it publishes none.
IPublishedParams& ParamsOf(Animatable& object, const PluginLibrary& plugin, const std::string& file, const char* what) {
  auto* params = static_cast<IPublishedParams*>(object.GetInterface(kPublishedParamsInterfaceId));
  if (params == nullptr) {
    throw InputError{file + ": the " + what + " of the plug-in " + plugin.Path() + " publishes no parameters"};
  }
  return *params;
}

int RequireParam(IPublishedParams& params, const char* name, const PluginLibrary& plugin, const std::string& file,
                 const char* what) {
  const int i = params.FindParam(name);
  if (i < 0) {
    throw InputError{file + ": the " + what + " of the plug-in " + plugin.Path() + " has no parameter \"" + name +
                     "\""};
  }
  return i;
}

// Hands a value read from the file to the object, which checks it against the same
// range the reader did.
void StoreParam(const JsonReader& r, IPublishedParams& params, int i, const ParamValue& value) {
  if (params.SetParam(i, value) != ParamResult::kOk) {
    r.failAt(params.GetParamDef(i).name, "the value is refused by the plug-in");
  }
}

// Reads a number, yes/no or colour parameter under its own name, within the range
// the object publishes (colours within the file's colour range). An absent key, and
// a parameter of another kind, leave the object's value as it is.
void ReadParam(const JsonReader& r, IPublishedParams& params, int i) {
  const ParamDef def = params.GetParamDef(i);
  if (!r.has(def.name)) return;
  ParamValue value;
  switch (def.kind) {
    case ParamKind::kBool: {
      bool b = false;
      r.readBool(def.name, b);
      value.i = b ? TRUE : FALSE;
      break;
    }
    case ParamKind::kInt:
      r.readInt(def.name, value.i, static_cast<long long>(def.min), static_cast<long long>(def.max));
      break;
    case ParamKind::kFloat: r.readFloat(def.name, value.f, def.min, def.max); break;
    case ParamKind::kColor: r.readColor(def.name, value.color); break;
    default: return;
  }
  StoreParam(r, params, i, value);
}

// Keys read by the scene reference's table: its allowed keys and ranges.
void AllowSection(const JsonReader& r, const char* section) { r.allowOnly(SceneKeysOf(section)); }

// An object's or map's keys: "type" and those of its kind.
std::vector<std::string> WithType(const char* section) {
  std::vector<std::string> keys = {"type"};
  for (const std::string& k : SceneKeysOf(section)) keys.push_back(k);
  return keys;
}

void ReadIntKey(const JsonReader& r, const char* section, const char* key, int& r_value) {
  const SceneKeyDoc& k = SceneKey(section, key);
  r.readInt(key, r_value, static_cast<long long>(k.min), static_cast<long long>(k.max));
}

void ReadFloatKey(const JsonReader& r, const char* section, const char* key, float& r_value) {
  const SceneKeyDoc& k = SceneKey(section, key);
  r.readFloat(key, r_value, k.min, k.max);
}

void ReadPointKey(const JsonReader& r, const char* section, const char* key, Point3& r_value) {
  const SceneKeyDoc& k = SceneKey(section, key);
  r.readPoint(key, r_value, k.min, k.max);
}

class SceneReader {
 public:
  SceneReader(const std::string& path, PluginLibrary& plugin)
      : path_(path), folder_(fs::path(path).parent_path()), plugin_(plugin) {}

  SceneContents read() {
    const std::string problem = InputFileProblem(path_, kMaxSceneFileBytes);
    if (!problem.empty()) throw InputError{path_ + ": cannot open the scene file: " + problem};
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw InputError{path_ + ": cannot open the scene file"};
    std::ostringstream text;
    text << in.rdbuf();
    const nlohmann::json root = ParseJsonText(path_, text.str());
    const JsonReader r(path_, root);
    AllowSection(r, "root");
    SceneContents scene;
    scene.inputs.add(path_);
    if (r.has("maps")) readMaps(r.at("maps"), scene);
    if (r.has("materials")) readMaterials(r.at("materials"), scene);
    if (!r.has("nodes")) r.fail("the key \"nodes\" is required");
    readNodes(r.at("nodes"), scene);
    if (r.has("camera")) scene.camera = readCamera(r.at("camera"));
    if (r.has("render")) scene.render = readRender(r.at("render"));
    if (r.has("light")) scene.lighting = readLighting(r.at("light"));
    return scene;
  }

 private:
  std::string resolve(const std::string& file) const {
    const fs::path p(file);
    return p.is_absolute() ? p.string() : (folder_ / p).string();
  }

  // Refuses the file under `key` when there is a problem reading it; a NUL in the
  // path is shown as \0 so that the message keeps all of it.
  static void refuseUnreadable(const JsonReader& r, const char* key, const std::string& problem,
                               const std::string& file) {
    if (problem.empty()) return;
    std::string shown;
    for (const char c : file) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    r.failAt(key, problem + ": " + shown);
  }

  // A warning about the value under `key`, named like a refusal.
  void warn(SceneContents& scene, const JsonReader& r, const char* key, const std::string& what) const {
    const std::string where = r.where().empty() ? key : r.where() + "." + key;
    scene.warnings.push_back(path_ + ": " + where + ": " + what);
  }

  ClassDesc* pluginClass(const Class_ID& id, const char* what) const {
    for (ClassDesc* cd : plugin_.Classes()) {
      if (cd->ClassID() == id) return cd;
    }
    throw InputError{path_ + ": the plug-in " + plugin_.Path() + " has no " + what + " class"};
  }

  void readMaps(const JsonReader& r, SceneContents& scene) {
    r.expectObject();
    for (const auto& item : r.value().items()) {
      const JsonReader m = r.at(item.key().c_str());
      m.expectObject();
      int type = -1;
      if (!m.has("type")) m.fail("the key \"type\" is required");
      m.readChoice("type", type, {"constant", "checker", "gradient", "noise", "bitmap", "pelagonTex"});
      HostPtr<Texmap> map = readMap(m, type, scene);
      map->SetName(item.key());
      scene.maps.emplace(item.key(), std::move(map));
    }
  }

  // The colours of the two-colour maps.
  template <class TwoColorMap>
  static void readColors(const JsonReader& m, TwoColorMap& map) {
    m.readColor("color1", map.color1);
    m.readColor("color2", map.color2);
  }

  static void readTiling(const JsonReader& m, float& r_u, float& r_v) {
    float uv[2] = {r_u, r_v};
    m.readNumbers("tiling", uv, 2, SceneKey("map.checker", "tiling").min, SceneKey("map.checker", "tiling").max);
    r_u = uv[0];
    r_v = uv[1];
  }

  HostPtr<Texmap> readMap(const JsonReader& m, int type, SceneContents& scene) {
    switch (type) {
      case 0: {
        m.allowOnly(WithType("map.constant"));
        if (m.has("value") == m.has("color")) m.fail("give exactly one of \"value\" and \"color\"");
        float value = 0.f;
        Color color;
        ReadFloatKey(m, "map.constant", "value", value);
        m.readColor("color", color);
        return HostPtr<Texmap>(m.has("value") ? new ConstantMap(value) : new ConstantMap(color));
      }
      case 1: {
        m.allowOnly(WithType("map.checker"));
        HostPtr<CheckerMap> c(new CheckerMap);
        readColors(m, *c);
        ReadIntKey(m, "map.checker", "channel", c->channel);
        readTiling(m, c->tileU, c->tileV);
        return c;
      }
      case 2: {
        m.allowOnly(WithType("map.gradient"));
        HostPtr<GradientMap> g(new GradientMap);
        readColors(m, *g);
        ReadIntKey(m, "map.gradient", "channel", g->channel);
        m.readChoice("axis", g->axis, {"u", "v"});
        return g;
      }
      case 3: {
        m.allowOnly(WithType("map.noise"));
        HostPtr<NoiseMap> n(new NoiseMap);
        readColors(m, *n);
        ReadFloatKey(m, "map.noise", "size", n->size);
        int space = 0;
        m.readChoice("space", space, {"world", "object"});
        n->objectSpace = space == 1;
        return n;
      }
      case 4: {
        m.allowOnly(WithType("map.bitmap"));
        HostPtr<BitmapMap> b(new BitmapMap);
        b->file = resolve(m.requireString("file"));
        ReadIntKey(m, "map.bitmap", "channel", b->channel);
        readTiling(m, b->tileU, b->tileV);
        const std::string problem = InputFileProblem(b->file);
        refuseUnreadable(m, "file", problem.empty() ? problem : "cannot read the PNG image: " + problem, b->file);
        if (!b->LoadMapFiles(0)) m.failAt("file", "cannot read the PNG image " + b->file);
        scene.inputs.add(b->file);
        return b;
      }
      default: {
        // The scatter texture's keys are its published parameters.
        HostPtr<Texmap> t(static_cast<Texmap*>(pluginClass(kPelagonTexClassId, "scatter texture")->Create(FALSE)));
        IPublishedParams& params = ParamsOf(*t, plugin_, path_, "scatter texture");
        std::vector<std::string> keys = {"type"};
        for (int i = 0; i < params.NumParams(); ++i) keys.emplace_back(params.GetParamDef(i).name);
        m.allowOnly(keys);
        for (int i = 0; i < params.NumParams(); ++i) ReadParam(m, params, i);
        return t;
      }
    }
  }

  // Standard materials first, so that a multi material may name any of them.
  void readMaterials(const JsonReader& r, SceneContents& scene) {
    r.expectObject();
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& item : r.value().items()) {
        const JsonReader m = r.at(item.key().c_str());
        m.expectObject();
        int type = 0;
        m.readChoice("type", type, {"standard", "multi"});
        if (type != pass) continue;
        MaterialEntry material;
        if (type == 0) {
          m.allowOnly(WithType("material.standard"));
          material.standard = readStandard(m, scene);
        } else {
          m.allowOnly(WithType("material.multi"));
          material.multi = true;
          material.subMaterials = readSubMaterials(m, scene);
        }
        scene.materials.emplace(item.key(), std::move(material));
      }
    }
  }

  static StandardEntry readStandard(const JsonReader& m, const SceneContents& scene) {
    StandardEntry standard;
    m.readColor("diffuse", standard.diffuse);
    m.readString("diffuseMap", standard.diffuseMap);
    if (!standard.diffuseMap.empty() && !scene.maps.count(standard.diffuseMap)) {
      m.failAt("diffuseMap", "no map is named " + Quoted(standard.diffuseMap));
    }
    return standard;
  }

  static std::vector<SubMaterialEntry> readSubMaterials(const JsonReader& m, const SceneContents& scene) {
    if (!m.has("materials")) m.fail("the key \"materials\" is required");
    const JsonReader list = m.at("materials");
    list.expectArray();
    if (list.value().empty() || list.value().size() > 1000) {
      list.fail("must list 1 to 1000 materials, found " + std::to_string(list.value().size()));
    }
    std::vector<SubMaterialEntry> subs;
    for (size_t i = 0; i < list.value().size(); ++i) {
      const JsonReader sub = list.at(i);
      SubMaterialEntry entry;
      if (sub.value().is_string()) {
        entry.name = sub.value().get<std::string>();
        const auto named = scene.materials.find(entry.name);
        if (named == scene.materials.end() || named->second.multi) {
          sub.fail("no standard material is named " + Quoted(entry.name) + " (sub-materials are standard materials)");
        }
      } else {
        // "name" only labels a material of the list's own, as proxy convert prints them.
        sub.allowOnly({"name", "diffuse", "diffuseMap"});
        std::string label;
        sub.readString("name", label);
        entry.own = readStandard(sub, scene);
      }
      subs.push_back(std::move(entry));
    }
    return subs;
  }

  void readNodes(const JsonReader& r, SceneContents& scene) {
    r.expectArray();
    for (size_t i = 0; i < r.value().size(); ++i) {
      const JsonReader n = r.at(i);
      AllowSection(n, "node");
      NodeEntry node;
      node.name = n.requireString("name");
      if (node.name.empty()) n.failAt("name", "must not be empty");
      // The host keeps names as C strings.
      if (node.name.find('\0') != std::string::npos) n.failAt("name", "must not contain a NUL character");
      for (const NodeEntry& other : scene.nodes) {
        if (other.name == node.name) n.failAt("name", Quoted(node.name) + " names an earlier node too");
      }
      if (n.has("transform")) node.tm = readTransform(n.at("transform"));
      if (!n.has("object")) n.fail("the key \"object\" is required");
      readObject(n.at("object"), scene, node);
      if (n.has("transform") && node.object->ClassID() == kPelagonClassId) {
        warn(scene, n, "transform",
             "a scatter object places its instances on its surface in world space; its own "
             "node's transform is ignored for placement");
      }
      n.readString("material", node.material);
      if (!node.material.empty() && !scene.materials.count(node.material)) {
        n.failAt("material", "no material is named " + Quoted(node.material));
      }
      if (n.has("wireColor")) node.wireColor = readWireColor(n);
      n.readBool("selected", node.selected);
      scene.nodes.push_back(std::move(node));
    }
    checkSurfaces(r, scene);
  }

  static Matrix3 readTransform(const JsonReader& t) {
    AllowSection(t, "transform");
    if (t.has("matrix")) {
      if (t.has("translate") || t.has("rotate") || t.has("scale")) {
        t.fail("give either \"matrix\" or \"translate\", \"rotate\" and \"scale\", not both");
      }
      const JsonReader rows = t.at("matrix");
      if (!rows.value().is_array() || rows.value().size() != 4) t.failAt("matrix", "must be 4 rows of 3 numbers");
      Matrix3 m;
      for (size_t i = 0; i < 4; ++i) {
        float row[3];
        const double limit = i < 3 ? kTransformScaleLimit : kCoordinateLimit;
        rows.readNumbers(i, row, 3, -limit, limit);
        m.SetRow(static_cast<int>(i), Point3(row[0], row[1], row[2]));
      }
      checkInverse(t, m);
      m.ValidateFlags();
      return m;
    }
    Point3 translate, rotateDeg, scale(1.f, 1.f, 1.f);
    ReadPointKey(t, "transform", "translate", translate);
    ReadPointKey(t, "transform", "rotate", rotateDeg);
    ReadPointKey(t, "transform", "scale", scale);
    for (int i = 0; i < 3; ++i) {
      // A turn keeps lengths, so a scale s shrinks by 1/s whatever the rotation.
      if (scale[i] != 0.f && std::fabs(scale[i]) < 1.0 / kTransformScaleLimit) {
        t.failAt(("scale[" + std::to_string(i) + "]").c_str(),
                 Excerpt(t.value().at("scale").at(i)) + " shrinks too far, allowed 0 or a magnitude of " +
                     NumberText(1.0 / kTransformScaleLimit) + " to " + NumberText(kTransformScaleLimit));
      }
    }
    Matrix3 m = ScaleMatrix(scale);
    m.RotateX(rotateDeg.x * kDegToRad);
    m.RotateY(rotateDeg.y * kDegToRad);
    m.RotateZ(rotateDeg.z * kDegToRad);
    m.Translate(translate);
    m.ValidateFlags();
    return m;
  }

  // A ray reaches a node's geometry through the inverse of its transform, so that
  // inverse keeps to the same bound. It is taken in single precision, with the
  // determinant the renderer takes; a singular part (a zero scale) draws nothing.
  static void checkInverse(const JsonReader& t, const Matrix3& m) {
    if (DotProd(m.GetRow(0), CrossProd(m.GetRow(1), m.GetRow(2))) == 0.f) return;
    const Matrix3 inverse = Inverse(m);
    float largest = 0.f;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(inverse.GetRow(r)[c]));
    }
    if (!(largest <= kTransformScaleLimit)) {  // an infinite entry included
      t.failAt("matrix", "its 3x3 part shrinks too far: its inverse has an entry of " + NumberText(largest) +
                             ", allowed -" + NumberText(kTransformScaleLimit) + " to " +
                             NumberText(kTransformScaleLimit) + " (or a singular part)");
    }
  }

  static DWORD readWireColor(const JsonReader& n) {
    std::string text;
    n.readString("wireColor", text);
    const bool ok =
        text.size() == 7 && text[0] == '#' && text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!ok) n.failAt("wireColor", Quoted(text) + " is not a colour of the form #RRGGBB");
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    // The host keeps colours as 0x00BBGGRR.
    return static_cast<DWORD>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
  }

  void readObject(const JsonReader& o, SceneContents& scene, NodeEntry& node) {
    o.expectObject();
    if (!o.has("type")) o.fail("the key \"type\" is required");
    int type = -1;
    o.readChoice("type", type, {"mesh", "plane", "sphere", "pelagon"});
    switch (type) {
      case 0: {
        o.allowOnly(WithType("object.mesh"));
        const std::string file = resolve(o.requireString("file"));
        refuseUnreadable(o, "file", TextFileProblem(file, kMaxObjFileBytes), file);
        HostPtr<TriObject> tri(CreateNewTriObject());
        try {
          tri->mesh = MeshFromObj(LoadObjFile(file));
        } catch (const InputError& e) {
          o.failAt("file", e.message);
        }
        if (tri->mesh.getNumFaces() == 0) {
          warn(scene, o, "file",
               file +
                   " holds no faces (is it an OBJ mesh?): it draws nothing, and a scatter object "
                   "on it places nothing");
        }
        node.object = std::move(tri);
        scene.inputs.add(file);
        return;
      }
      case 1: {
        o.allowOnly(WithType("object.plane"));
        HostPtr<PlaneObject> p(new PlaneObject);
        ReadFloatKey(o, "object.plane", "width", p->width);
        ReadFloatKey(o, "object.plane", "length", p->length);
        ReadIntKey(o, "object.plane", "widthSegments", p->widthSegments);
        ReadIntKey(o, "object.plane", "lengthSegments", p->lengthSegments);
        node.object = std::move(p);
        return;
      }
      case 2: {
        o.allowOnly(WithType("object.sphere"));
        HostPtr<SphereObject> s(new SphereObject);
        ReadFloatKey(o, "object.sphere", "radius", s->radius);
        ReadIntKey(o, "object.sphere", "segments", s->segments);
        node.object = std::move(s);
        return;
      }
      default: readScatter(o, scene, node); return;
    }
  }

  // The scatter object's keys are its published parameters by member name, but the
  // surface, which the file names by node and the scene gives the object when built.
  void readScatter(const JsonReader& o, SceneContents& scene, NodeEntry& node) {
    HostPtr<Object> object(static_cast<Object*>(pluginClass(kPelagonClassId, "scatter object")->Create(FALSE)));
    IPublishedParams& params = ParamsOf(*object, plugin_, path_, "scatter object");
    for (const auto& item : o.value().items()) {
      const std::string& key = item.key();
      if (key == "type" || key == "surface") continue;
      const int i = params.FindParam(key.c_str());
      if (i < 0 || params.GetParamDef(i).kind == ParamKind::kNode) {
        std::string list = "type";
        for (const std::string& k : SceneKeysOf("object.pelagon")) list += ", " + k;
        for (int p = 0; p < params.NumParams(); ++p) {
          const ParamDef def = params.GetParamDef(p);
          const bool named =
              def.kind == ParamKind::kNode || def.kind == ParamKind::kString || def.kind == ParamKind::kMap;
          if (!named) list += ", " + std::string(def.name);
        }
        o.fail("unknown key " + Quoted(key) + " (allowed: " + list + ")");
      }
    }
    node.params = &params;
    node.surfaceParam = RequireParam(params, "surfaceNodeHandle", plugin_, path_, "scatter object");
    node.surface = o.requireString("surface");

    const int proxyParam = RequireParam(params, "proxyFile", plugin_, path_, "scatter object");
    std::string proxyFile = o.requireString("proxyFile");
    if (proxyFile.empty()) o.failAt("proxyFile", "must not be empty");
    // The object keeps the path as a C string.
    if (proxyFile.find('\0') != std::string::npos) o.failAt("proxyFile", "must not contain a NUL character");
    proxyFile = resolve(proxyFile);
    const auto longest = static_cast<size_t>(params.GetParamDef(proxyParam).max);
    if (proxyFile.size() > longest) {
      o.failAt("proxyFile", "the path is " + std::to_string(proxyFile.size()) + " characters long, allowed up to " +
                                std::to_string(longest));
    }
    refuseUnreadable(o, "proxyFile", InputFileProblem(proxyFile), proxyFile);
    // The check loads voxels against a budget of its own, outside the renders' figures.
    VUtils::VoxelMemoryBudget checkBudget(UINT64_MAX);
    DefMeshFile reader;
    reader.shareBudget(checkBudget);
    if (!reader.openFile(proxyFile.c_str())) o.failAt("proxyFile", "not a readable proxy file: " + proxyFile);
    warnOfVoxelsWithoutData(scene, o, reader, proxyFile);
    reader.closeFile();
    scene.inputs.add(proxyFile);
    ParamValue path;
    path.text = proxyFile.c_str();
    StoreParam(o, params, proxyParam, path);

    // The masks, by map name, then the numbers and switches.
    for (int i = 0; i < params.NumParams(); ++i) {
      const ParamDef def = params.GetParamDef(i);
      if (def.kind != ParamKind::kMap) continue;
      std::string name;
      o.readString(def.name, name);
      if (name.empty()) continue;
      const auto map = scene.maps.find(name);
      if (map == scene.maps.end()) o.failAt(def.name, "no map is named " + Quoted(name));
      if (const auto* noise = dynamic_cast<const NoiseMap*>(map->second.get()); noise && noise->objectSpace) {
        warn(scene, o, def.name,
             "the map " + Quoted(name) +
                 " is a noise in object space, which placement sees "
                 "as one value everywhere on the surface; give it \"space\": \"world\"");
      }
      ParamValue mask;
      mask.map = map->second.get();
      StoreParam(o, params, i, mask);
    }
    for (int i = 0; i < params.NumParams(); ++i) ReadParam(o, params, i);
    node.object = std::move(object);
  }

  // A proxy whose voxels cannot be read renders without them: every voxel of every
  // frame is loaded once to see that its positions and faces have data.
  void warnOfVoxelsWithoutData(SceneContents& scene, const JsonReader& o, DefMeshFile& reader,
                               const std::string& file) const {
    long long voxels = 0, empty = 0;
    for (int frame = 0; frame < std::max(reader.frameCount(), 1); ++frame) {
      if (reader.frameCount() > 1) reader.selectFrame(static_cast<float>(frame));
      for (int i = 0; i < reader.voxelCount(); ++i) {
        if (!(reader.voxelFlags(i) & VUtils::kVoxelGeometry)) continue;
        ++voxels;
        const VUtils::VoxelHold voxel(&reader, i);
        const VUtils::VoxelChannel* positions = voxel ? voxel->getChannel(VUtils::kChannelPositions) : nullptr;
        const VUtils::VoxelChannel* faces = voxel ? voxel->getChannel(VUtils::kChannelFaces) : nullptr;
        if (!positions || !positions->data || !faces || !faces->data) ++empty;
      }
    }
    if (empty > 0) {
      warn(scene, o, "proxyFile",
           std::to_string(empty) + " of " + std::to_string(voxels) + " voxels have no data " +
               "(they are left out of the image): " + file);
    }
  }

  // A scatter object's surface must be a mesh, plane or sphere node of the file.
  static void checkSurfaces(const JsonReader& nodes, const SceneContents& scene) {
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
      const std::string& wanted = scene.nodes[i].surface;
      if (scene.nodes[i].object->ClassID() != kPelagonClassId) continue;
      const JsonReader o = nodes.at(i).at("object");
      const NodeEntry* surface = nullptr;
      for (const NodeEntry& n : scene.nodes) {
        if (n.name == wanted) surface = &n;
      }
      if (surface == nullptr) o.failAt("surface", "no node is named " + Quoted(wanted));
      if (surface->object->ClassID() == kPelagonClassId) {
        o.failAt("surface", Quoted(wanted) + " is a scatter object, not a mesh, plane or sphere");
      }
    }
  }

  static SceneCamera readCamera(const JsonReader& c) {
    AllowSection(c, "camera");
    SceneCamera camera;
    ReadPointKey(c, "camera", "position", camera.position);
    ReadPointKey(c, "camera", "target", camera.target);
    ReadPointKey(c, "camera", "up", camera.up);
    ReadFloatKey(c, "camera", "fov", camera.fov);
    if (camera.position == camera.target) c.fail("\"position\" and \"target\" must differ");
    if (Length(CrossProd(camera.target - camera.position, camera.up)) == 0.f) {
      c.fail("\"up\" must not be zero or point along the view");
    }
    return camera;
  }

  static SceneRenderSettings readRender(const JsonReader& r) {
    AllowSection(r, "render");
    SceneRenderSettings s;
    ReadIntKey(r, "render", "width", s.width);
    ReadIntKey(r, "render", "height", s.height);
    ReadIntKey(r, "render", "spp", s.spp);
    ReadIntKey(r, "render", "frame", s.frame);
    ReadFloatKey(r, "render", "exposure", s.exposure);
    return s;
  }

  static VUtils::Lighting readLighting(const JsonReader& l) {
    AllowSection(l, "light");
    VUtils::Lighting lighting;
    if (l.has("sun")) {
      const JsonReader sun = l.at("sun");
      AllowSection(sun, "light.sun");
      Point3 direction = VUtils::ToPoint3(lighting.sun.direction);
      ReadPointKey(sun, "light.sun", "direction", direction);
      if (Length(direction) == 0.f) sun.failAt("direction", "must not be zero");
      lighting.sun.direction = VUtils::ToVector(direction);
      sun.readColor("color", lighting.sun.color);
      ReadFloatKey(sun, "light.sun", "intensity", lighting.sun.intensity);
    }
    if (l.has("sky")) {
      const JsonReader sky = l.at("sky");
      AllowSection(sky, "light.sky");
      sky.readColor("zenith", lighting.sky.zenith);
      sky.readColor("horizon", lighting.sky.horizon);
      ReadFloatKey(sky, "light.sky", "intensity", lighting.sky.intensity);
      ReadIntKey(sky, "light.sky", "samples", lighting.sky.samples);
    }
    return lighting;
  }

  std::string path_;
  fs::path folder_;
  PluginLibrary& plugin_;
};

// ---- building ----------------------------------------------------------------------

// Hands everything read to the host's scene; nothing here can be refused.
LoadedScene Build(SceneContents& contents, const std::string& file) {
  Interface* ip = GetCOREInterface();
  // Maps and materials by name: the host's list holds both, and one name may be a
  // map and a material at once.
  std::map<std::string, Texmap*> maps;
  std::map<std::string, Mtl*> materials;
  for (auto& [name, map] : contents.maps) {
    maps[name] = map.get();
    ip->AddSceneMtl(map.release());
  }
  auto makeStandard = [&maps](const std::string& name, const StandardEntry& standard) {
    auto* mtl = new StdMtl;
    mtl->SetName(name);
    mtl->diffuse = standard.diffuse;
    if (!standard.diffuseMap.empty()) mtl->SetDiffuseMap(maps.at(standard.diffuseMap));
    return mtl;
  };
  for (const auto& [name, material] : contents.materials) {
    if (material.multi) continue;
    materials[name] = makeStandard(name, material.standard);
    ip->AddSceneMtl(materials[name]);
  }
  for (const auto& [name, material] : contents.materials) {
    if (!material.multi) continue;
    auto* multi = new MultiMtl;
    multi->SetName(name);
    multi->SetNumSubMtls(static_cast<int>(material.subMaterials.size()));
    for (size_t i = 0; i < material.subMaterials.size(); ++i) {
      const SubMaterialEntry& sub = material.subMaterials[i];
      Mtl* mtl =
          sub.name.empty() ? makeStandard(name + "[" + std::to_string(i) + "]", sub.own) : materials.at(sub.name);
      multi->SetSubMtl(static_cast<int>(i), mtl);
    }
    materials[name] = multi;
    ip->AddSceneMtl(multi);
  }
  LoadedScene scene;
  scene.path = file;
  scene.camera = contents.camera;
  scene.render = contents.render;
  scene.lighting = contents.lighting;
  scene.inputs = std::move(contents.inputs);
  scene.warnings = std::move(contents.warnings);
  for (NodeEntry& n : contents.nodes) {
    const bool scatter = n.object->ClassID() == kPelagonClassId;
    INode* node = ip->CreateObjectNode(n.object.release());
    node->SetName(n.name.c_str());
    node->SetNodeTM(0, n.tm);
    node->SetWireColor(n.wireColor);
    if (!n.material.empty()) node->SetMtl(materials.at(n.material));
    scene.nodes.push_back(node);
    if (scatter) scene.scatterNodes.push_back(node);
  }
  for (const NodeEntry& n : contents.nodes) {
    if (n.surface.empty()) continue;
    ParamValue surface;
    surface.node = ip->GetINodeByName(n.surface.c_str())->GetHandle();
    n.params->SetParam(n.surfaceParam, surface);  // a node handle has no range
  }
  for (size_t i = 0; i < contents.nodes.size(); ++i) {
    if (contents.nodes[i].selected) ip->SelectNode(scene.nodes[i], 0);
  }
  return scene;
}

}  // namespace

LoadedScene LoadScene(const std::string& path, PluginLibrary& plugin) {
  Interface* ip = GetCOREInterface();
  ip->ResetScene();
  try {
    SceneContents contents = SceneReader(path, plugin).read();
    return Build(contents, path);
  } catch (...) {
    ip->ResetScene();
    throw;
  }
}
