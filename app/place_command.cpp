// pelagon place: loads a scene, runs the viewport placement of one scatter object in
// the plug-in (through the object's own validity query, as the host evaluates it)
// and writes its instances as JSON, first placed first. What was placed is read
// through the placement queries that the object and its render instance answer.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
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

void AppendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendFloat(std::string& out, float v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(v));
  out += buf;
}

void AppendMatrix(std::string& out, const Matrix3& tm) {
  out += "[";
  for (int row = 0; row < 4; ++row) {
    out += row ? ", [" : "[";
    for (int c = 0; c < 3; ++c) {
      if (c) out += ", ";
      AppendFloat(out, tm.GetRow(row)[c]);
    }
    out += "]";
  }
  out += "]";
}

// One placed instance: its transform, and in render mode its sample.
struct PlacedInstance {
  Matrix3 tm;
  int sample = -1;
};

// {"node", "mode", ["frame", "samples",] "instances"}, instances first placed first.
std::string PlacementJson(const char* nodeName, const std::vector<PlacedInstance>& placed,
                          const std::optional<int>& frame, const std::vector<float>& samples) {
  std::string out = "{\"node\": ";
  AppendJsonString(out, nodeName);
  out += frame ? ", \"mode\": \"render\", \"frame\": " + std::to_string(*frame) + ", \"samples\": [" : ", \"mode\": \"viewport\"";
  if (frame) {
    for (size_t i = 0; i < samples.size(); ++i) {
      if (i) out += ", ";
      AppendFloat(out, samples[i]);
    }
    out += "]";
  }
  out += ", \"instances\": [";
  for (size_t i = 0; i < placed.size(); ++i) {
    out += i ? ",\n" : "\n";
    out += "  {\"tm\": ";
    AppendMatrix(out, placed[i].tm);
    if (frame) out += ", \"sample\": " + std::to_string(placed[i].sample);
    out += "}";
  }
  out += placed.empty() ? "]}\n" : "\n]}\n";
  return out;
}

// A face that the object or its render instance answers by id; `what` names it
// in the message when the plug-in gives none.
template <class Face, class Owner>
Face& FaceOf(Owner& owner, ULONG id, const LoadedScene& scene, const char* what) {
  auto* face = static_cast<Face*>(owner.GetInterface(id));
  if (face == nullptr) throw InputError{scene.path + ": the plug-in's scatter object gives no " + what};
  return *face;
}

std::string ViewportPlacement(const LoadedScene& scene, INode* node, Object& object) {
  object.ObjectValidity(0);
  auto& query = FaceOf<IPelagonPlacement>(object, kPelagonPlacementInterfaceId, scene, "placement query");
  if (!query.Placed()) {
    throw InputError{scene.path + ": the scatter object \"" + std::string(node->GetName()) +
                     "\" could not be placed (its proxy file or surface could not be used)"};
  }
  std::vector<Matrix3> tms(static_cast<size_t>(query.GetInstances(nullptr, 0)));
  query.GetInstances(tms.data(), static_cast<int>(tms.size()));
  std::vector<PlacedInstance> placed;
  placed.reserve(tms.size());
  for (const Matrix3& tm : tms) placed.push_back({tm, -1});
  return PlacementJson(node->GetName(), placed, std::nullopt, {});
}

// The render-time generation of one frame, run through the object's render face
// the way the renderer runs it, without tracing anything.
std::string RenderPlacement(const LoadedScene& scene, INode* node, Object& object, int frame) {
  const TimeValue t = frame * GetTicksPerFrame();
  VUtils::VRayCore core;
  auto& face = FaceOf<VUtils::VRenderObject>(object, VUtils::kRenderObjectInterfaceId, scene, "render face");
  face.init(ObjectState(&object), node, &core);
  VUtils::VRenderInstance* instance = face.createInstance(node, &core, 0);
  if (instance == nullptr) throw InputError{scene.path + ": out of memory making the render instance"};
  instance->renderBegin(t, &core);
  instance->frameBegin(t, &core);
  instance->buildFrameGeometry(&core);
  auto* query = static_cast<IPelagonRenderPlacement*>(instance->GetInterface(kPelagonRenderPlacementInterfaceId));
  const bool ready = query != nullptr && query->ProxiesReady();

  std::vector<PlacedInstance> placed;
  std::vector<float> samples;
  VUtils::GeometryStore& store = *core.getGeometryStore();
  for (size_t i = 0; ready && i < store.primitiveCount(); ++i) {
    const auto* primitive = dynamic_cast<const VUtils::StaticMeshInterfacePrimitive*>(store.primitive(i));
    if (primitive == nullptr) continue;
    placed.push_back({VUtils::ToMatrix3(primitive->getTransform()), query->PrimitiveSample(primitive)});
  }
  for (int i = 0; ready && i < query->SampleCount(); ++i) samples.push_back(query->SampleFrame(i));
  instance->frameEnd(&core);
  core.endFrame();
  instance->renderEnd(&core);
  face.destroyInstance(instance);
  if (query == nullptr) throw InputError{scene.path + ": the plug-in's render instance gives no placement query"};
  if (!ready) {
    throw InputError{scene.path + ": the proxy file of \"" + std::string(node->GetName()) + "\" could not be opened"};
  }
  return PlacementJson(node->GetName(), placed, frame, samples);
}

CommandResult RunPlace(const PlaceOptions& options) {
  auto plugin = LoadPelagonPlugin(options.plugin);
  const LoadedScene scene = LoadScene(options.scene, *plugin);
  INode* node = ChooseScatterNode(scene, options.node);
  Object* object = node->GetObjectRef();
  const std::string json = options.render ? RenderPlacement(scene, node, *object, options.frame.value_or(scene.render.frame))
                                          : ViewportPlacement(scene, node, *object);
  std::fwrite(json.data(), 1, json.size(), stdout);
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
  cmd->add_flag("--json", options->json, "Write the instances as JSON")->required();
  cmd->add_option("--plugin", options->plugin, "Path of the plug-in module");
  cmd->callback([&run, options] { run = [options] { return RunPlace(*options); }; });
}
