// The reeds: a low bank and a clump of tall reeds swaying through 8 frames of the
// same topology, so that the proxy carries velocities between its frames.
#include <cmath>
#include <cstdio>

#include "asset_mesh.h"
#include "example_assets.h"

using namespace assets;

namespace {

constexpr int kFrames = 8;

double BankHeight(double x, double y) { return 0.3 * std::sin(x * 0.4) * std::cos(y * 0.3) + 0.04 * x; }

// Nine reeds about one root; `sway` from -1 to 1 leans them all one way or the other.
AssetMesh ReedClump(double sway) {
  Random random(5);
  AssetMesh clump;
  for (int b = 0; b < 9; ++b) {
    const double height = random.between(1.2, 1.9), lean = random.between(0.05, 0.25);
    const double heading = random.between(-0.5, 0.5);  // the wind comes from one side
    const V3 root{random.between(-0.15, 0.15), random.between(-0.15, 0.15), 0};
    const AssetMesh blade = Blade(height, 0.035, lean + 0.35 * sway, 6);
    const double c = std::cos(heading), s = std::sin(heading);
    clump.append(blade, [&](V3 p) { return V3{c * p.x - s * p.y, s * p.x + c * p.y, p.z} + root; });
  }
  return clump;
}

}  // namespace

bool WriteReedsAssets(const std::string& folder) {
  if (!Terrain(60, 30, 6, BankHeight).write(folder + "/bank.obj")) return false;
  for (int f = 0; f < kFrames; ++f) {
    char name[64];
    std::snprintf(name, sizeof(name), "/reed.%04d.obj", f);
    if (!ReedClump(2.0 * f / (kFrames - 1) - 1.0).write(folder + name)) return false;
  }
  return true;
}
