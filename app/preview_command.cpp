// pelagon preview: draws a scene as the host's viewport shows it — plain meshes as
// wireframes in their wire colour, scatter objects through their own display (icon
// and instance dummies of a viewport placement) — from the scene's camera, into a
// PNG image of the scene's render size.
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/plugin_path.h"
#include "app/scene_file.h"
#include "app/view_camera.h"
#include "app/viewport_drawing.h"

namespace {

struct PreviewOptions {
  std::string scene;
  std::string output = "preview.png";
  std::string plugin = DefaultPluginPath();
};

CommandResult RunPreview(const PreviewOptions& o) {
  auto plugin = LoadPelagonPlugin(o.plugin);
  const LoadedScene scene = LoadScene(o.scene, *plugin);
  ViewExp view(scene.render.width, scene.render.height);
  DrawViewport(view, SceneViewCamera(scene), scene.nodes);
  WriteViewportPng(o.output, view);
  return CommandResult{};
}

}  // namespace

void AddPreviewCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("preview", "Draw a scene's viewport preview (icons and dummies) to a PNG image");
  auto options = std::make_shared<PreviewOptions>();
  cmd->add_option("SCENE", options->scene, "Scene file (JSON)")->required();
  cmd->add_option("-o", options->output, "Output image (default: preview.png)");
  cmd->add_option("--plugin", options->plugin, "Path of the plug-in module");
  cmd->callback([&run, options] { run = [options] { return RunPreview(*options); }; });
}
