// pelagon ui: works a scene's scatter object the way a person does in the host.
// The object's rollup opens in the command panel through the host's editing path,
// and a script of user actions runs against it: clicks on controls, typing, spinner
// drags, answers to the map browser, the file dialog and the colour picker, clicks
// in the viewport (to pick a surface or create an object). After the opening and
// after every step the panel and the viewport are written as images, and at the end
// the edited object's parameters as JSON, so a person can see the panel working.
// With --map the script works a scene map's page in the material editor instead,
// and the editor's window is the panel image.
//
// ACTIONS.json is a list of steps, each an object with one action:
//   {"click": ID}                                   a control on the open pages
//   {"type": ID, "text": "42", "enter": true}       an edit field; Enter unless "enter" is false
//   {"drag": ID, "pixels": N}                       a spinner, up for N > 0
//   {"browse": ID, "map": NAME | "none": true | "cancel": true}    a mask button and the browser's answer
//   {"file": ID, "path": P | "cancel": true}        the "..." button and the file dialog's answer
//   {"color": ID, "rgb": [r, g, b] | "cancel": true}  a colour swatch and the picker's answer (0 to 255)
//   {"viewport": "click" | "rightClick" | "move", "at": [x, y] | "node": NAME}
//   {"create": [x, y]}                              creates a scatter object with a click there; the
//                                                   panel then edits the new object
// Paths are relative to the script's folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/commands.h"
#include "app/map_page.h"
#include "app/output_file.h"
#include "app/plugin_path.h"
#include "app/scatter_node.h"
#include "app/scene_file.h"
#include "app/scene_json.h"
#include "app/user_driver.h"
#include "app/view_camera.h"
#include "app/viewport_drawing.h"
#include "host/mtl_editor.h"
#include "host/plugin_loader.h"
#include "host/published_params.h"
#include "scatter/pelagon_published.h"
#include "win/atomic_file.h"

namespace {

namespace fs = std::filesystem;

struct UiOptions {
  std::string scene;
  std::string script;
  std::string output;
  std::string node;
  std::string map;
  std::optional<float> gamma;
  std::string plugin = DefaultPluginPath();
};

// What a run works on: the scene, the viewport, the driver and the edited object
// or map.
struct Session {
  const LoadedScene& scene;
  PluginLibrary& plugin;
  ViewExp& view;
  UserDriver& driver;
  fs::path scriptFolder;
  INode* edited = nullptr;
  Texmap* map = nullptr;
};

ClassDesc* ScatterClass(PluginLibrary& plugin) {
  for (ClassDesc* cd : plugin.Classes()) {
    if (cd->ClassID() == kPelagonClassId) return cd;
  }
  throw InputError{plugin.Path() + ": the plug-in has no scatter object class"};
}

int ControlId(const JsonReader& r, const char* key, UserDriver& driver) {
  int id = 0;
  r.readInt(key, id, 1, 65535);
  if (driver.Control(id) == nullptr) r.failAt(key, "no open page has a control " + std::to_string(id));
  return id;
}

IPoint2 Pixel(const JsonReader& r, const char* key, ViewExp& view) {
  float xy[2];
  r.readNumbers(key, xy, 2, 0, std::max(view.getGW()->getWinSizeX(), view.getGW()->getWinSizeY()) - 1);
  return IPoint2(static_cast<int>(xy[0]), static_cast<int>(xy[1]));
}

void Browse(const JsonReader& r, Session& s) {
  r.allowOnly({"browse", "map", "none", "cancel"});
  const int id = ControlId(r, "browse", s.driver);
  BrowseAnswer answer;
  if (r.has("map")) {
    answer.kind = BrowseAnswer::kChoose;
    answer.name = r.requireString("map");
    if (GetCOREInterface()->FindSceneMtl(answer.name) == nullptr) r.failAt("map", "the scene has no such map");
  } else if (r.has("none")) {
    answer.kind = BrowseAnswer::kNone;
  } else if (!r.has("cancel")) {
    r.fail("a browse step needs \"map\", \"none\" or \"cancel\"");
  }
  s.driver.AnswerBrowser(answer);
  s.driver.Click(id);
}

void File(const JsonReader& r, Session& s) {
  r.allowOnly({"file", "path", "cancel"});
  const int id = ControlId(r, "file", s.driver);
  if (r.has("path")) {
    const fs::path path(r.requireString("path"));
    s.driver.AnswerFileDialog((path.is_absolute() ? path : s.scriptFolder / path).string());
  } else if (r.has("cancel")) {
    s.driver.AnswerFileDialog(std::nullopt);
  } else {
    r.fail("a file step needs \"path\" or \"cancel\"");
  }
  s.driver.Click(id);
}

void PickColor(const JsonReader& r, Session& s) {
  r.allowOnly({"color", "rgb", "cancel"});
  const int id = ControlId(r, "color", s.driver);
  if (r.has("rgb")) {
    float rgb[3];
    r.readNumbers("rgb", rgb, 3, 0, 255);
    const auto byte = [](float v) { return static_cast<int>(v + 0.5f); };
    s.driver.AnswerColorPicker(RGB(byte(rgb[0]), byte(rgb[1]), byte(rgb[2])));
  } else if (r.has("cancel")) {
    s.driver.AnswerColorPicker(std::nullopt);
  } else {
    r.fail("a color step needs \"rgb\" or \"cancel\"");
  }
  s.driver.Click(id);
}

void Viewport(const JsonReader& r, Session& s) {
  r.allowOnly({"viewport", "at", "node"});
  int what = 0;
  r.readChoice("viewport", what, {"click", "rightClick", "move"});
  IPoint2 at;
  if (r.has("node")) {
    const std::string name = r.requireString("node");
    INode* node = GetCOREInterface()->GetINodeByName(name.c_str());
    if (node == nullptr) r.failAt("node", "the scene has no such node");
    const std::optional<IPoint2> pixel = s.driver.PixelOnNode(node);
    if (!pixel) r.failAt("node", "no edge of the node is in view");
    at = *pixel;
  } else {
    at = Pixel(r, "at", s.view);
  }
  if (what == 0) s.driver.ClickViewport(at);
  else if (what == 1) s.driver.RightClickViewport(at);
  else s.driver.MoveInViewport(at);
}

void Create(const JsonReader& r, Session& s) {
  r.allowOnly({"create"});
  if (s.edited == nullptr) r.fail("a create step works on the scatter object's pages, and this script edits a map");
  Interface* ip = GetCOREInterface();
  const size_t before = ip->Nodes().size();
  ip->StartCreating(ScatterClass(s.plugin));
  s.driver.ClickViewport(Pixel(r, "create", s.view));
  ip->StopCreating();
  if (ip->Nodes().size() == before) r.fail("the click created no scatter object");
  // The panel moves on to the new object, as the host's does after a creation.
  INode* created = ip->Nodes().back().get();
  s.edited->GetObjectRef()->EndEditParams(ip, 0, created->GetObjectRef());
  created->GetObjectRef()->BeginEditParams(ip, 0, s.edited->GetObjectRef());
  s.edited = created;
}

void RunStep(const JsonReader& r, Session& s) {
  r.expectObject();
  if (r.has("click")) {
    r.allowOnly({"click"});
    s.driver.Click(ControlId(r, "click", s.driver));
  } else if (r.has("type")) {
    r.allowOnly({"type", "text", "enter"});
    const int id = ControlId(r, "type", s.driver);
    bool enter = true;
    if (r.has("enter")) r.readBool("enter", enter);
    s.driver.Type(id, r.requireString("text"), enter);
  } else if (r.has("drag")) {
    r.allowOnly({"drag", "pixels"});
    const int id = ControlId(r, "drag", s.driver);
    int pixels = 0;
    r.readInt("pixels", pixels, -10000, 10000);
    s.driver.DragSpinner(id, pixels);
  } else if (r.has("browse")) {
    Browse(r, s);
  } else if (r.has("file")) {
    File(r, s);
  } else if (r.has("color")) {
    PickColor(r, s);
  } else if (r.has("viewport")) {
    Viewport(r, s);
  } else if (r.has("create")) {
    Create(r, s);
  } else {
    r.fail(
        "a step needs one of \"click\", \"type\", \"drag\", \"browse\", \"file\", \"color\", \"viewport\", "
        "\"create\"");
  }
}

// A float as it was typed: the shortest decimal that reads back as the same float.
double Shortest(float v) {
  char text[32];
  for (int digits = 6; digits < 10; ++digits) {
    std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v) break;
  }
  return std::strtod(text, nullptr);
}

// The object's or map's parameters in the order it publishes them: maps by their
// names, the surface by its node's.
nlohmann::ordered_json Parameters(Animatable* edited) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto* params = static_cast<IPublishedParams*>(edited->GetInterface(kPublishedParamsInterfaceId));
  for (int i = 0; params && i < params->NumParams(); ++i) {
    const ParamDef def = params->GetParamDef(i);
    ParamValue v;
    if (params->GetParam(i, v) != ParamResult::kOk) continue;
    switch (def.kind) {
      case ParamKind::kInt: out[def.name] = v.i; break;
      case ParamKind::kBool: out[def.name] = v.i != FALSE; break;
      case ParamKind::kFloat: out[def.name] = Shortest(v.f); break;
      case ParamKind::kColor: out[def.name] = {Shortest(v.color.r), Shortest(v.color.g), Shortest(v.color.b)}; break;
      case ParamKind::kString: out[def.name] = v.text ? v.text : ""; break;
      case ParamKind::kMap:
        out[def.name] = v.map ? nlohmann::ordered_json(v.map->GetName()) : nlohmann::ordered_json();
        break;
      case ParamKind::kNode: {
        INode* surface = GetCOREInterface()->GetINodeByHandle(v.node);
        out[def.name] = surface ? nlohmann::ordered_json(surface->GetName()) : nlohmann::ordered_json();
        break;
      }
    }
  }
  return out;
}

void WriteStepImages(const fs::path& folder, int step, Session& s) {
  char prefix[32];
  std::snprintf(prefix, sizeof(prefix), "step-%02d-", step);
  const WindowImage panel = s.map ? CaptureWindow(GetMtlEditor().GetHWnd()) : s.driver.PanelImage();
  WriteWindowPng((folder / (std::string(prefix) + "panel.png")).string(), panel);
  std::vector<INode*> nodes;
  for (const auto& n : GetCOREInterface()->Nodes()) nodes.push_back(n.get());
  DrawViewport(s.view, SceneViewCamera(s.scene), nodes);
  WriteViewportPng((folder / (std::string(prefix) + "viewport.png")).string(), s.view);
}

void WriteJsonFile(const std::string& path, const nlohmann::ordered_json& value) {
  AtomicFile file(path);
  bool written = false;
  if (!file.temporaryPath().empty()) {
    std::ofstream out(file.temporaryPath(), std::ios::binary);
    out << value.dump(2) << "\n";
    out.close();
    written = static_cast<bool>(out);
  }
  if (!written || !file.commit()) throw InputError{path + ": cannot be written"};
}

nlohmann::json ReadScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError{path + ": cannot open the script"};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseJsonText(path, text.str());
}

CommandResult RunUi(const UiOptions& o) {
  const nlohmann::json script = ReadScript(o.script);
  const JsonReader steps(o.script, script);
  steps.expectArray();
  auto plugin = LoadPelagonPlugin(o.plugin);
  const LoadedScene scene = LoadScene(o.scene, *plugin);
  INode* node = o.map.empty() ? ChooseScatterNode(scene, o.node) : nullptr;
  Texmap* map = o.map.empty() ? nullptr : ChooseSceneMap(scene, o.map);
  ApplyGamma(o.gamma);
  std::error_code ec;
  fs::create_directories(o.output, ec);
  if (ec || !fs::is_directory(o.output)) throw InputError{o.output + ": the output folder cannot be made"};
  // None of the files the run writes may be one it reads.
  InputFiles inputs = scene.inputs;
  inputs.add(o.script);
  RefuseOverwritingAnInput((fs::path(o.output) / "params.json").string(), inputs);
  for (size_t i = 0; i <= script.size(); ++i) {
    for (const char* part : {"panel", "viewport"}) {
      char name[32];
      std::snprintf(name, sizeof(name), "step-%02zu-%s.png", i, part);
      RefuseOverwritingAnInput((fs::path(o.output) / name).string(), inputs);
    }
  }

  Interface* ip = GetCOREInterface();
  ViewExp view(scene.render.width, scene.render.height);
  UserDriver driver(&view);
  Session s{scene, *plugin, view, driver, fs::path(o.script).parent_path(), node, map};
  if (map) OpenMapPage(scene, map);
  else s.edited->GetObjectRef()->BeginEditParams(ip, 0, nullptr);
  WriteStepImages(o.output, 0, s);
  for (size_t i = 0; i < script.size(); ++i) {
    RunStep(steps.at(i), s);
    WriteStepImages(o.output, static_cast<int>(i + 1), s);
  }
  nlohmann::ordered_json result;
  if (map) {
    result["map"] = map->GetName();
    result["parameters"] = Parameters(map);
    GetMtlEditor().Close();
  } else {
    result["node"] = s.edited->GetName();
    result["parameters"] = Parameters(s.edited->GetObjectRef());
    s.edited->GetObjectRef()->EndEditParams(ip, 0, nullptr);
  }
  ip->ClearPickMode();
  WriteJsonFile((fs::path(o.output) / "params.json").string(), result);
  return CommandResult{};
}

}  // namespace

void AddUiCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("ui",
                                 "Run a script of user actions against a scatter object's rollup (or a map's "
                                 "page) and write the panel and viewport after each step");
  auto options = std::make_shared<UiOptions>();
  cmd->add_option("SCENE", options->scene, "Scene file (JSON)")->required();
  cmd->add_option("--script", options->script, "The user's actions (JSON)")->required();
  cmd->add_option("-o", options->output, "Output folder for the images and params.json")->required();
  auto* node =
      cmd->add_option("--node", options->node, "The scatter object's node (needed when the scene has several)");
  cmd->add_option("--map", options->map, "Work the page of the scene's map of this name instead")->excludes(node);
  AddGammaOption(cmd, options->gamma);
  cmd->add_option("--plugin", options->plugin, "Path of the plug-in module");
  cmd->callback([&run, options] { run = [options] { return RunUi(*options); }; });
}
