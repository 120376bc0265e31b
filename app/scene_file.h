// Scene files: the JSON description of a scene (maps, materials, nodes with their
// transforms and objects, camera and render settings) that the pelagon program
// reads. LoadScene checks the whole file first — keys, types, ranges, node names,
// OBJ, image and proxy files — and only then builds the scene in the host, so a
// refused file (InputError naming the file, the key and what was allowed) leaves
// nothing half-loaded. Paths in the file are relative to the file's folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/output_file.h"
#include "host/inode.h"
#include "host/point3.h"
#include "renderer/lighting.h"

class PluginLibrary;

// Bound of the scene file itself; only regular files are read (see app/input_file.h
// for the OBJ files it names).
constexpr uintmax_t kMaxSceneFileBytes = uintmax_t{64} << 20;

struct SceneCamera {
  Point3 position{0.f, -10.f, 5.f};
  Point3 target{0.f, 0.f, 0.f};
  Point3 up{0.f, 0.f, 1.f};
  float fov = 45.f;  // horizontal, degrees, 1 to 179
};

struct SceneRenderSettings {
  int width = 640;       // 1 to 16384
  int height = 360;      // 1 to 16384
  int spp = 4;           // samples per pixel, 1 to 4096
  int frame = 0;         // scene frame
  float exposure = 0.f;  // EV: each step doubles the image's brightness, -16 to 16
};

struct LoadedScene {
  std::string path;                   // the scene file as given
  std::optional<SceneCamera> camera;  // absent: a default camera frames the whole scene
  SceneRenderSettings render;
  VUtils::Lighting lighting;          // the sun and the sky
  std::vector<INode*> nodes;          // in file order; the core interface owns them
  std::vector<INode*> scatterNodes;   // the nodes whose object is a scatter object, in file order
  InputFiles inputs;                  // the scene file and every file it names
  std::vector<std::string> warnings;  // what the user should know; the scene loads all the same
};

// Empties the core interface's scene and builds the file's scene in it, with the
// scatter objects and scatter textures made through the plug-in's class descriptors.
// Throws InputError for a refused file; the scene is then left empty.
LoadedScene LoadScene(const std::string& path, PluginLibrary& plugin);
