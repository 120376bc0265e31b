// pelagon rollup: draws one of the scatter object's rollup pages with its values
// into a PNG image: a new object's defaults, or the values of a scene's scatter
// object. The page opens through the host's editing path, as in the command panel.
// With --map it draws the page of a scene's map instead, as the material editor
// shows it.
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/map_page.h"
#include "app/output_file.h"
#include "app/plugin_path.h"
#include "app/scatter_node.h"
#include "app/scene_file.h"
#include "app/viewport_drawing.h"
#include "host/interface.h"
#include "host/mtl_editor.h"
#include "host/plugin_loader.h"
#include "scatter/pelagon_published.h"

namespace {

struct RollupOptions {
  std::string scene;
  int dialog = 114;
  std::string output = "panel.png";
  std::string node;
  std::string map;
  std::optional<float> gamma;
  std::string plugin = DefaultPluginPath();
};

// A new scatter object made through the plug-in's class descriptor, on a node of
// an empty scene.
INode* NewScatterNode(PluginLibrary& plugin) {
  Interface* ip = GetCOREInterface();
  ip->ResetScene();
  for (ClassDesc* cd : plugin.Classes()) {
    if (cd->ClassID() != kPelagonClassId) continue;
    auto* object = static_cast<Object*>(cd->Create(FALSE));
    if (object) return ip->CreateObjectNode(object);
  }
  throw InputError{plugin.Path() + ": the plug-in makes no scatter object"};
}

CommandResult RunMapRollup(const RollupOptions& o) {
  auto plugin = LoadPelagonPlugin(o.plugin);
  const LoadedScene scene = LoadScene(o.scene, *plugin);
  RefuseOverwritingAnInput(o.output, scene.inputs);
  OutputFormatOf(o.output, {OutputFormat::kPng});
  ApplyGamma(o.gamma);
  const WindowImage image = CaptureWindow(OpenMapPage(scene, ChooseSceneMap(scene, o.map)));
  GetMtlEditor().Close();
  WriteWindowPng(o.output, image);
  return CommandResult{};
}

CommandResult RunRollup(const RollupOptions& o) {
  if (!o.map.empty()) return RunMapRollup(o);
  auto plugin = LoadPelagonPlugin(o.plugin);
  INode* node = nullptr;
  std::unique_ptr<LoadedScene> scene;
  if (o.scene.empty()) {
    node = NewScatterNode(*plugin);
  } else {
    scene = std::make_unique<LoadedScene>(LoadScene(o.scene, *plugin));
    node = ChooseScatterNode(*scene, o.node);
  }
  Interface* ip = GetCOREInterface();
  Object* object = node->GetObjectRef();
  object->BeginEditParams(ip, 0, nullptr);
  WindowImage image;
  for (const RollupPage& page : ip->RollupPages()) {
    if (page.dialogTemplate == o.dialog) image = CaptureWindow(page.window);
  }
  object->EndEditParams(ip, 0, nullptr);
  if (image.pixels.empty()) {
    throw InputError{plugin->Path() + ": the scatter object opened no page of dialog " + std::to_string(o.dialog)};
  }
  if (scene) RefuseOverwritingAnInput(o.output, scene->inputs);
  OutputFormatOf(o.output, {OutputFormat::kPng});
  WriteWindowPng(o.output, image);
  return CommandResult{};
}

}  // namespace

void AddRollupCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("rollup",
                                 "Draw a rollup page of the scatter object, or a scene map's page, with "
                                 "its values to a PNG image");
  auto options = std::make_shared<RollupOptions>();
  cmd->add_option("SCENE", options->scene,
                  "Scene file (JSON) whose scatter object's values are shown "
                  "(default: a new object's)");
  cmd->add_option("--dialog", options->dialog, "The page's dialog template: 114 Parameters, 115 About")
      ->check(CLI::IsMember({114, 115}));
  cmd->add_option("-o", options->output, "Output image (default: panel.png)");
  cmd->add_option("--node", options->node, "The scatter object's node (needed when the scene has several)");
  auto* map = cmd->add_option("--map", options->map, "Draw the page of the scene's map of this name instead");
  cmd->get_option("--dialog")->excludes(map);
  cmd->get_option("--node")->excludes(map);
  AddGammaOption(cmd, options->gamma);
  cmd->add_option("--plugin", options->plugin, "Path of the plug-in module");
  cmd->callback([&run, options] {
    if (!options->map.empty() && options->scene.empty()) throw CLI::ValidationError("--map", "needs a SCENE");
    run = [options] { return RunRollup(*options); };
  });
}
