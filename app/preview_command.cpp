// pelagon preview: draws a scene as the host's viewport shows it — plain meshes as
// wireframes in their wire colour, scatter objects through their own display (icon
// and instance dummies of a viewport placement) — from the scene's camera, into a
// PNG image of the scene's render size.
#include <cmath>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/plugin_path.h"
#include "app/scene_file.h"
#include "app/view_camera.h"
#include "host/graphics_window.h"
#include "host/interface.h"
#include "renderer/host_convert.h"
#include "renderer/image.h"

namespace {

struct PreviewOptions {
  std::string scene;
  std::string output = "preview.png";
  std::string plugin = DefaultPluginPath();
};

// The viewport's own background grey.
const Color kBackground(0.3f, 0.3f, 0.3f);

bool IsScatterNode(const LoadedScene& scene, INode* node) {
  for (INode* n : scene.scatterNodes) {
    if (n == node) return true;
  }
  return false;
}

// A plain node as the viewport's wireframe: white when selected, else its wire colour.
void DrawWireframe(INode* node, GraphicsWindow* gw) {
  const ObjectState os = node->EvalWorldState(0);
  if (os.obj == nullptr || !os.obj->CanConvertToType(triObjectClassID)) return;
  Object* converted = os.obj->ConvertToType(0, triObjectClassID);
  if (converted == nullptr) return;
  const Color wire = node->Selected() ? Color(1.f, 1.f, 1.f) : ColorFromWire(node->GetWireColor());
  gw->setColor(LINE_COLOR, wire.r, wire.g, wire.b);
  gw->setTransform(node->GetObjectTM(0));
  static_cast<TriObject*>(converted)->mesh.render(gw, gw->getMaterial(), nullptr, COMP_ALL, 1);
  if (converted != os.obj) converted->DeleteThis();
}

// The window holds display values; the image file encodes linear ones as sRGB, so
// each value is decoded first and the file keeps the colours as drawn.
float DisplayToLinear(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

CommandResult RunPreview(const PreviewOptions& o) {
  auto plugin = LoadPelagonPlugin(o.plugin);
  const LoadedScene scene = LoadScene(o.scene, *plugin);
  // Evaluation places each scatter object's viewport instances.
  for (INode* node : scene.scatterNodes) node->GetObjectRef()->ObjectValidity(0);

  ViewExp view(scene.render.width, scene.render.height);
  GraphicsWindow* gw = view.getGW();
  const VUtils::CameraSettings camera = SceneViewCamera(scene);
  gw->setCamera(VUtils::ToPoint3(camera.position), VUtils::ToPoint3(camera.target), VUtils::ToPoint3(camera.up),
                camera.fovDeg);
  gw->clear(kBackground);
  for (INode* node : scene.nodes) {
    if (node->IsHidden()) continue;
    if (IsScatterNode(scene, node)) node->GetObjectRef()->Display(0, node, &view, 0);
    else DrawWireframe(node, gw);
  }

  VUtils::Image image(gw->getWinSizeX(), gw->getWinSizeY());
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Color& c = gw->pixels()[i];
    image.pixels[i] = Color(DisplayToLinear(c.r), DisplayToLinear(c.g), DisplayToLinear(c.b));
  }
  const VUtils::ImageWriteResult written = VUtils::WritePng(o.output, image);
  if (!written.ok()) throw InputError{ImageWriteFailure(o.output, written.error)};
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
