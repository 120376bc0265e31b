// pelagon place: loads a scene, runs the viewport placement of one scatter object in
// the plug-in (through the object's own validity query, as the host evaluates it)
// and writes its instances as JSON, first placed first. What was placed is read
// through the placement queries that the object and its render instance answer.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands.h"
#include "app/frame_options.h"
#include "app/plugin_path.h"
#include "app/scatter_node.h"
#include "app/scene_file.h"
#include "host/interface.h"
#include "renderer/host_convert.h"
#include "renderer/static_mesh_primitive.h"
#include "renderer/vray_core.h"
#include "renderer/vrender_instance.h"
#include "renderer/vrender_object.h"
#include "scatter/pelagon_published.h"

namespace {

struct PlaceOptions {
  std::string scene;
  std::string node;
  bool json = false;
  bool render = false;
  std::optional<int> frame;  // render mode: the scene frame (default: the scene's)
  std::string plugin = DefaultPluginPath();
};

// Writes the placement as JSON to a stream as it is read, one instance a line:
// {"node", "mode", ["frame", "samples",] "instances"}, first placed first. Nothing
// of the whole document is kept.
class PlacementWriter {
 public:
  PlacementWriter(std::FILE* out, const char* nodeName, const std::optional<int>& frame,
                  const std::vector<float>& samples)
      : out_(out), renderMode_(frame.has_value()) {
    std::fputs("{\"node\": ", out_);
    writeString(nodeName);
    if (frame) {
      std::fprintf(out_, ", \"mode\": \"render\", \"frame\": %d, \"samples\": [", *frame);
      for (size_t i = 0; i < samples.size(); ++i) {
        if (i) std::fputs(", ", out_);
        writeFloat(samples[i]);
      }
      std::fputs("]", out_);
    } else {
      std::fputs(", \"mode\": \"viewport\"", out_);
    }
    std::fputs(", \"instances\": [", out_);
  }

  void add(const Matrix3& tm, int sample) {
    std::fputs(count_++ ? ",\n  {\"tm\": [" : "\n  {\"tm\": [", out_);
    for (int row = 0; row < 4; ++row) {
      std::fputs(row ? ", [" : "[", out_);
      for (int c = 0; c < 3; ++c) {
        if (c) std::fputs(", ", out_);
        writeFloat(tm.GetRow(row)[c]);
      }
      std::fputs("]", out_);
    }
    std::fputs("]", out_);
    if (renderMode_) std::fprintf(out_, ", \"sample\": %d", sample);
    std::fputs("}", out_);
  }

  // Ends the document; throws when the stream could not take all of it.
  void finish() {
    std::fputs(count_ ? "\n]}\n" : "]}\n", out_);
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
      throw InputError{"the standard output could not be written (" +
                       std::error_code(errno, std::generic_category()).message() + ")"};
    }
  }

 private:
  void writeString(const std::string& s) {
    std::fputc('"', out_);
    for (const char c : s) {
      if (c == '"' || c == '\\') {
        std::fputc('\\', out_);
        std::fputc(c, out_);
      } else if (static_cast<unsigned char>(c) < 0x20) {
        std::fprintf(out_, "\\u%04x", c);
      } else {
        std::fputc(c, out_);
      }
    }
    std::fputc('"', out_);
  }
  void writeFloat(float v) { std::fprintf(out_, "%.9g", static_cast<double>(v)); }

  std::FILE* out_;
  bool renderMode_;
  size_t count_ = 0;
};

// A face that the object or its render instance answers by id; `what` names it
// in the message when the plug-in gives none.
template <class Face, class Owner>
Face& FaceOf(Owner& owner, ULONG id, const LoadedScene& scene, const char* what) {
  auto* face = static_cast<Face*>(owner.GetInterface(id));
  if (face == nullptr) throw InputError{scene.path + ": the plug-in's scatter object gives no " + what};
  return *face;
}

void WriteViewportPlacement(const LoadedScene& scene, INode* node, Object& object) {
  object.ObjectValidity(0);
  auto& query = FaceOf<IPelagonPlacement>(object, kPelagonPlacementInterfaceId, scene, "placement query");
  if (!query.Placed()) {
    throw InputError{scene.path + ": the scatter object \"" + std::string(node->GetName()) +
                     "\" could not be placed (its proxy file or surface could not be used)"};
  }
  std::vector<Matrix3> tms(static_cast<size_t>(query.GetInstances(nullptr, 0)));
  query.GetInstances(tms.data(), static_cast<int>(tms.size()));
  PlacementWriter json(stdout, node->GetName(), std::nullopt, {});
  for (const Matrix3& tm : tms) json.add(tm, -1);
  json.finish();
}

// The render instance of a node for the span of a placement, ended the renderer's
// way on every way out.
class FramePlacement {
 public:
  FramePlacement(const LoadedScene& scene, INode* node, Object& object, TimeValue t)
      : face_(FaceOf<VUtils::VRenderObject>(object, VUtils::kRenderObjectInterfaceId, scene, "render face")) {
    face_.init(ObjectState(&object), node, &core_);
    instance_ = face_.createInstance(node, &core_, 0);
    if (instance_ == nullptr) throw InputError{scene.path + ": out of memory making the render instance"};
    instance_->renderBegin(t, &core_);
    instance_->frameBegin(t, &core_);
    instance_->buildFrameGeometry(&core_);
  }
  ~FramePlacement() {
    core_.endFrame();
    instance_->frameEnd(&core_);
    instance_->renderEnd(&core_);
    face_.destroyInstance(instance_);
  }
  FramePlacement(const FramePlacement&) = delete;
  FramePlacement& operator=(const FramePlacement&) = delete;

  VUtils::VRenderInstance& instance() { return *instance_; }
  VUtils::GeometryStore& store() { return *core_.getGeometryStore(); }

 private:
  VUtils::VRayCore core_;
  VUtils::VRenderObject& face_;
  VUtils::VRenderInstance* instance_ = nullptr;
};

// The render-time generation of one frame, run through the object's render face
// the way the renderer runs it, without tracing anything.
void WriteRenderPlacement(const LoadedScene& scene, INode* node, Object& object, int frame) {
  FramePlacement placement(scene, node, object, frame * GetTicksPerFrame());
  auto* query =
      static_cast<IPelagonRenderPlacement*>(placement.instance().GetInterface(kPelagonRenderPlacementInterfaceId));
  if (query == nullptr) throw InputError{scene.path + ": the plug-in's render instance gives no placement query"};
  if (!query->ProxiesReady()) {
    throw InputError{scene.path + ": the proxy file of \"" + std::string(node->GetName()) + "\" could not be opened"};
  }
  std::vector<float> samples;
  for (int i = 0; i < query->SampleCount(); ++i) samples.push_back(query->SampleFrame(i));
  PlacementWriter json(stdout, node->GetName(), frame, samples);
  VUtils::GeometryStore& store = placement.store();
  for (size_t i = 0; i < store.primitiveCount(); ++i) {
    const auto* primitive = dynamic_cast<const VUtils::StaticMeshInterfacePrimitive*>(store.primitive(i));
    if (primitive == nullptr) continue;
    json.add(VUtils::ToMatrix3(primitive->getTransform()), query->PrimitiveSample(primitive));
  }
  json.finish();
}

CommandResult RunPlace(const PlaceOptions& options) {
  auto plugin = LoadPelagonPlugin(options.plugin);
  const LoadedScene scene = LoadScene(options.scene, *plugin);
  INode* node = ChooseScatterNode(scene, options.node);
  for (const std::string& warning : scene.warnings) Warn(warning);
  Object* object = node->GetObjectRef();
  if (options.render) {
    WriteRenderPlacement(scene, node, *object, options.frame.value_or(scene.render.frame));
  } else {
    WriteViewportPlacement(scene, node, *object);
  }
  return CommandResult{};
}

}  // namespace

void AddPlaceCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("place", "Place a scatter object's instances and write them as JSON");
  auto options = std::make_shared<PlaceOptions>();
  cmd->add_option("SCENE", options->scene, "Scene file (JSON)")->required();
  cmd->add_option("--node", options->node, "The scatter object's node (needed when the scene has several)");
  auto* render =
      cmd->add_flag("--render", options->render, "The render-time generation (count, one sample per instance)");
  cmd->add_option("--frame", options->frame, "With --render: the scene frame (default: the scene's)")
      ->needs(render)
      ->check(SceneFrameCheck());
  cmd->add_flag("--json", options->json, "Accepted for older scripts: the placement is always written as JSON");
  cmd->add_option("--plugin", options->plugin, PluginOptionHelp());
  cmd->callback([&run, options] { run = [options] { return RunPlace(*options); }; });
}
