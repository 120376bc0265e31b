// The forest: wide hills and one fir tree (a bark trunk under three needle cones),
// which the scene scatters a million times.
#include <cmath>

#include "asset_mesh.h"
#include "example_assets.h"

using namespace assets;

namespace {

double HillHeight(double x, double y) {
  return 28 * std::sin(x * 0.006 + 1) * std::cos(y * 0.005) + 12 * std::sin(x * 0.013 + y * 0.011) +
         4 * std::sin(x * 0.04) * std::cos(y * 0.035);
}

AssetMesh Fir() {
  AssetMesh fir;
  fir.useMaterial(0);
  fir.append(Tube(0.25, 0, 0.12, 3.2, 8, false), [](V3 p) { return p; });
  fir.useMaterial(1);
  const double cones[3][3] = {{2.2, 1.4, 6.0}, {1.7, 3.8, 8.4}, {1.1, 6.2, 10.4}};  // radius, bottom, tip
  for (const auto& c : cones) fir.append(Tube(c[0], c[1], 0.0, c[2], 12, true), [](V3 p) { return p; });
  return fir;
}

}  // namespace

bool WriteForestAssets(const std::string& folder) {
  return Terrain(200, 1000, 40, HillHeight).write(folder + "/hills.obj") &&
         Fir().write(folder + "/fir.obj", {{"bark", {0.16, 0.1, 0.06}}, {"needles", {0.05, 0.13, 0.05}}});
}
