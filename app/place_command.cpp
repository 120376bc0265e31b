// pelagon place: loads a scene, runs the viewport placement of one scatter object in
// the plug-in (through the object's own validity query, as the host evaluates it)
// and writes its instances as JSON, first placed first.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/plugin_path.h"
#include "app/scene_file.h"
#include "scatter/pelagon.h"

namespace {

struct PlaceOptions {
  std::string scene;
  std::string node;
  bool json = false;
  std::string plugin = DefaultPluginPath();
};

INode* ChooseNode(const LoadedScene& scene, const std::string& wanted) {
  if (!wanted.empty()) {
    for (INode* node : scene.nodes) {
      if (wanted != node->GetName()) continue;
      for (INode* s : scene.scatterNodes) {
        if (s == node) return node;
      }
      throw InputError{scene.path + ": the node \"" + wanted + "\" is not a scatter object"};
    }
    throw InputError{scene.path + ": no node is named \"" + wanted + "\""};
  }
  if (scene.scatterNodes.size() == 1) return scene.scatterNodes[0];
  if (scene.scatterNodes.empty()) throw InputError{scene.path + ": the scene has no scatter object"};
  std::string names;
  for (INode* s : scene.scatterNodes) names += (names.empty() ? "\"" : ", \"") + std::string(s->GetName()) + "\"";
  throw InputError{scene.path + ": the scene has several scatter objects (" + names + "); choose one with --node"};
}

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

std::string PlacementJson(const char* nodeName, const Pelagon& object) {
  std::vector<const InstanceRecord*> placed;
  for (const InstanceRecord* r = object.instanceList; r; r = r->next) placed.push_back(r);
  std::string out = "{\"node\": ";
  AppendJsonString(out, nodeName);
  out += ", \"mode\": \"viewport\", \"instances\": [";
  for (size_t i = placed.size(); i-- > 0;) {
    const Matrix3& tm = placed[i]->tm;
    out += i + 1 == placed.size() ? "\n" : ",\n";
    out += "  {\"tm\": [";
    for (int row = 0; row < 4; ++row) {
      out += row ? ", [" : "[";
      for (int c = 0; c < 3; ++c) {
        if (c) out += ", ";
        AppendFloat(out, tm.GetRow(row)[c]);
      }
      out += "]";
    }
    out += "]}";
  }
  out += placed.empty() ? "]}\n" : "\n]}\n";
  return out;
}

CommandResult RunPlace(const PlaceOptions& options) {
  auto plugin = LoadPelagonPlugin(options.plugin);
  const LoadedScene scene = LoadScene(options.scene, *plugin);
  INode* node = ChooseNode(scene, options.node);
  auto* object = static_cast<Pelagon*>(node->GetObjectRef());
  object->ObjectValidity(0);
  if (!object->placed) {
    throw InputError{scene.path + ": the scatter object \"" + std::string(node->GetName()) +
                     "\" could not be placed (its proxy file or surface could not be used)"};
  }
  const std::string json = PlacementJson(node->GetName(), *object);
  std::fwrite(json.data(), 1, json.size(), stdout);
  return CommandResult{};
}

}  // namespace

void AddPlaceCommand(CLI::App& app, CommandAction& run) {
  auto* cmd = app.add_subcommand("place", "Place a scatter object's instances and write them as JSON");
  auto options = std::make_shared<PlaceOptions>();
  cmd->add_option("SCENE", options->scene, "Scene file (JSON)")->required();
  cmd->add_option("--node", options->node, "The scatter object's node (needed when the scene has several)");
  cmd->add_flag("--json", options->json, "Write the instances as JSON")->required();
  cmd->add_option("--plugin", options->plugin, "Path of the plug-in module");
  cmd->callback([&run, options] { run = [options] { return RunPlace(*options); }; });
}
