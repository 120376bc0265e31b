// The meadow: rolling hills, a clump of grass blades and a flower whose stem,
// petals and heart are three materials.
#include <cmath>
#include <cstdio>

#include "asset_mesh.h"
#include "example_assets.h"

using namespace assets;

namespace {

double MeadowHeight(double x, double y) {
  return 1.6 * std::sin(x * 0.11 + 0.5) * std::cos(y * 0.09) + 0.7 * std::sin(x * 0.23 + y * 0.17) +
         0.25 * std::sin(x * 0.7) * std::sin(y * 0.6);
}

// Fourteen blades of different height, lean and heading about one root.
AssetMesh GrassClump() {
  Random random(11);
  AssetMesh clump;
  for (int b = 0; b < 14; ++b) {
    const AssetMesh blade = Blade(random.between(0.18, 0.38), 0.03, random.between(0.15, 0.7), 3);
    const double heading = random.between(0, 6.2831853);
    const V3 root{random.between(-0.12, 0.12), random.between(-0.12, 0.12), 0};
    const double c = std::cos(heading), s = std::sin(heading);
    clump.append(blade, [&](V3 p) { return V3{c * p.x - s * p.y, s * p.x + c * p.y, p.z} + root; });
  }
  return clump;
}

// A stem, six petals in a shallow cup and a heart; materials 0, 1 and 2.
AssetMesh Flower() {
  AssetMesh flower;
  constexpr double kTop = 0.62;
  flower.useMaterial(0);
  flower.append(Tube(0.008, 0, 0.006, kTop, 6, false), [](V3 p) { return p; });
  flower.useMaterial(1);
  for (int k = 0; k < 6; ++k) {
    const double a = 6.2831853 * k / 6, w = 0.35;
    auto at = [&](double r, double da, double lift) {
      return V3{r * std::cos(a + da), r * std::sin(a + da), kTop + lift};
    };
    const int root = flower.addVertex(at(0.012, 0, 0), 0, 0);
    const int left = flower.addVertex(at(0.08, -w, 0.02), 0, 0.5);
    const int tip = flower.addVertex(at(0.13, 0, 0.045), 0.5, 1);
    const int right = flower.addVertex(at(0.08, w, 0.02), 1, 0.5);
    flower.addQuad(root, right, tip, left);
  }
  flower.useMaterial(2);
  flower.append(Tube(0.028, kTop, 0.0, kTop + 0.025, 8, true), [](V3 p) { return p; });
  return flower;
}

}  // namespace

bool WriteMeadowAssets(const std::string& folder) {
  return Terrain(120, 60, 12, MeadowHeight).write(folder + "/terrain.obj") &&
         GrassClump().write(folder + "/grass.obj") &&
         Flower().write(folder + "/flower.obj",
                        {{"stem", {0.1, 0.22, 0.05}}, {"petal", {0.9, 0.9, 0.85}}, {"heart", {0.8, 0.55, 0.05}}});
}
