// Writes the meadow example's meshes: a gently rolling ground of 64 x 64 quads and
// a lumpy rock of 1,280 triangles, as OBJ files with texture coordinates.
// Usage: make_assets OUTPUT_FOLDER
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Generates two meshes and prints them as OBJ text: a height field built from sine waves, and a
// sphere made by subdivision whose points are displaced only as they are written. Both writers
// emit one v and one vt per vertex in the same order, so a face corner uses one number for both.
// main writes the ground first and skips the rock if that fails; the output folder must already
// exist, since fopen creates none.
struct V3 {
  double x, y, z;
};

// The length must not be zero; the icosahedron corners and edge midpoints passed here never are.
V3 Normalized(V3 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

bool WriteGround(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  constexpr int kCells = 64;
  constexpr double kSize = 40.0;
  std::fprintf(f, "# meadow ground: %d x %d quads\n", kCells, kCells);
  for (int j = 0; j <= kCells; ++j) {
    for (int i = 0; i <= kCells; ++i) {
      const double x = (i / double(kCells) - 0.5) * kSize, y = (j / double(kCells) - 0.5) * kSize;
      const double z = 0.8 * std::sin(x * 0.35) * std::cos(y * 0.28) + 0.3 * std::sin(x * 0.9 + y * 0.6);
      std::fprintf(f, "v %.5f %.5f %.5f\nvt %.5f %.5f 0\n", x, y, z, i / double(kCells), j / double(kCells));
    }
  }
  for (int j = 0; j < kCells; ++j) {
    for (int i = 0; i < kCells; ++i) {
      // A row holds kCells + 1 = 65 vertices and OBJ counts from 1. The first quad is 1, 2, 67,
      // 66, counter-clockwise seen from above.
      const int a = j * (kCells + 1) + i + 1, b = a + 1, c = a + kCells + 2, d = a + kCells + 1;
      std::fprintf(f, "f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
    }
  }
  return std::fclose(f) == 0;
}

bool WriteRock(const std::string& path) {
  // An icosahedron subdivided three times, pushed in and out by a few waves.
  const double t = (1 + std::sqrt(5.0)) / 2;
  std::vector<V3> verts = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                           {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (V3& v : verts) v = Normalized(v);
  std::vector<std::array<int, 3>> faces = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11},
                                           {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                           {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9},
                                           {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
  for (int level = 0; level < 3; ++level) {
    // Keyed by the edge's two indices, smaller first, so the two triangles sharing an edge get the
    // same midpoint and the surface stays joined. Vertices grow 12, 42, 162, 642.
    std::map<std::pair<int, int>, int> middles;
    auto middle = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      if (auto it = middles.find(key); it != middles.end()) return it->second;
      const V3 m = Normalized({(verts[a].x + verts[b].x) / 2, (verts[a].y + verts[b].y) / 2,
                               (verts[a].z + verts[b].z) / 2});
      verts.push_back(m);
      return middles[key] = int(verts.size()) - 1;
    };
    std::vector<std::array<int, 3>> finer;
    for (const auto& f : faces) {
      const int ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
      // Three corner triangles and the central one replace each face, all keeping its winding: 20
      // faces become 80, 320, then 1,280.
      finer.push_back({f[0], ab, ca});
      finer.push_back({f[1], bc, ab});
      finer.push_back({f[2], ca, bc});
      finer.push_back({ab, bc, ca});
    }
    faces.swap(finer);
  }
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "# meadow rock: %zu triangles, standing on z = 0\n", faces.size());
  for (const V3& v : verts) {
    // The waves add up to at most 0.26 either way, so the factor stays positive and no point
    // crosses the centre.
    const double bump = 1 + 0.18 * std::sin(5 * v.x + 1) * std::sin(4 * v.y + 2) + 0.08 * std::sin(11 * v.z);
    std::fprintf(f, "v %.5f %.5f %.5f\n", 0.5 * v.x * bump, 0.4 * v.y * bump, 0.3 * (v.z * bump + 1));
    // Taken from the undisplaced unit vector, so both coordinates stay within 0 to 1; the
    // direction (1, 0, 0) gives 0.5, 0.5.
    std::fprintf(f, "vt %.5f %.5f 0\n", 0.5 + std::atan2(v.y, v.x) / (2 * M_PI), 0.5 + v.z / 2);
  }
  for (const auto& tri : faces) {
    std::fprintf(f, "f %d/%d %d/%d %d/%d\n", tri[0] + 1, tri[0] + 1, tri[1] + 1, tri[1] + 1, tri[2] + 1, tri[2] + 1);
  }
  // Closing flushes buffered output, so a write failing at that point is still reported.
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!WriteGround(folder + "/ground.obj") || !WriteRock(folder + "/rock.obj")) {
    std::fprintf(stderr, "make_assets: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
