// pelagon preview: draws a scene as the host's viewport shows it — plain meshes as
// wireframes in their wire colour, scatter objects through their own display (icon
// and instance dummies of a viewport placement) — from the scene's camera, into a
// PNG image of the scene's render size.
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/output_file.h"
#include "app/plugin_path.h"
#include "app/scene_file.h"
#include "app/view_camera.h"
#include "app/viewport_drawing.h"

namespace {

struct PreviewOptions {
  std::string scene;
  std::string output;  // default: beside the render's default, SCENE_preview.png
  std::string plugin = DefaultPluginPath();
};

CommandResult RunPreview(const PreviewOptions& o) {
  auto plugin = LoadPelagonPlugin(o.plugin);
  const LoadedScene scene = LoadScene(o.scene, *plugin);
  const std::string output = o.output.empty() ? DefaultImageOutput(o.scene, "_preview") : o.output;
  RefuseOverwritingAnInput(output, scene.inputs);
  OutputFormatOf(output, {OutputFormat::kPng});
  RefuseUnwritableOutput(output);
  for (const std::string& warning : scene.warnings) Warn(warning);
  ViewExp view(scene.render.width, scene.render.height);
  DrawViewport(view, SceneViewCamera(scene), scene.nodes);
  WriteViewportPng(output, view);
  std::printf("wrote %s (%d x %d pixels)\n", output.c_str(), scene.render.width, scene.render.height);
  return CommandResult{};
}

}  // namespace

void AddPreviewCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("preview", "Draw a scene's viewport preview (icons and dummies) to a PNG image");
  auto options = std::make_shared<PreviewOptions>();
  cmd->add_option("SCENE", options->scene, "Scene file (JSON)")->required();
  cmd->add_option("-o", options->output,
                  "Output image, .png (default: the scene's name with _preview.png, in the current folder)");
  cmd->add_option("--plugin", options->plugin, PluginOptionHelp());
  cmd->callback([&run, options] { run = [options] { return RunPreview(*options); }; });
}
