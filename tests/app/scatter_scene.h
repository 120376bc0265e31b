// A small scene that the image tests render: a ground plane and a scatter object
// of a few large boxes seen from straight above, so every instance shows, beside
// ground and sky. Written into a test's folder with its proxy file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/proxy_fixture.h"

// Writes folder/box.vrmesh and folder/name and returns the scene's path.
inline std::string WriteScatterScene(const std::filesystem::path& folder, int count, int spp = 2,
                                     const std::string& name = "scatter.json") {
  if (!WriteProxyFile((folder / "box.vrmesh").string(), {{BoxVoxel({{-0.6f, -0.6f, 0.f}, {0.6f, 0.6f, 1.2f}})}})) {
    return "";
  }
  std::ofstream(folder / name) << R"({
    "materials": {"grey": {"diffuse": [0.5, 0.5, 0.5]}, "blue": {"diffuse": [0.1, 0.2, 0.8]}},
    "nodes": [
      {"name": "ground", "object": {"type": "plane", "width": 12, "length": 12}, "material": "grey"},
      {"name": "boxes", "material": "blue",
       "object": {"type": "pelagon", "surface": "ground", "proxyFile": "box.vrmesh", "count": )"
                               << count << R"(, "seed": 11}}],
    "camera": {"position": [0, -0.01, 16], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 60},
    "render": {"width": 64, "height": 48, "spp": )"
                               << spp << "}}";
  return (folder / name).string();
}
