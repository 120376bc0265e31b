/*
 * Builds textured triangle meshes in memory and writes them as an OBJ file with its MTL material
 * list. Terrain, Blade and Tube each fill a new mesh, adding vertices first and then faces that
 * name them by index. A caller can merge meshes with append and save the result with write. Each
 * position has two numbers in uvs_, so one index serves both, and indices count from 0 until write
 * adds 1.
 */
#include "asset_mesh.h"

#include <cmath>
#include <cstdio>

namespace assets {

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged, which avoids dividing by zero.
V3 Normalized(V3 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? v * (1 / l) : v;
}

int AssetMesh::addVertex(V3 p, double u, double v) {
  positions_.push_back(p);
  uvs_.insert(uvs_.end(), {u, v});
  return static_cast<int>(positions_.size()) - 1;
}

void AssetMesh::addTriangle(int a, int b, int c) { faces_.push_back({{a, b, c}, material_}); }

// Faces with a negative material take this mesh's current one.
void AssetMesh::append(const AssetMesh& other, const std::function<V3(V3)>& move) {
  // Taken before any vertex is added: with 4 vertices already here, the other mesh's face 0 1 2
  // becomes 4 5 6.
  const int base = static_cast<int>(positions_.size());
  for (size_t i = 0; i < other.positions_.size(); ++i) {
    addVertex(move(other.positions_[i]), other.uvs_[2 * i], other.uvs_[2 * i + 1]);
  }
  for (const Face& f : other.faces_) {
    faces_.push_back({{f.v[0] + base, f.v[1] + base, f.v[2] + base}, f.material >= 0 ? f.material : material_});
  }
}

bool AssetMesh::write(const std::string& objPath, const std::vector<Material>& materials) const {
  FILE* obj = std::fopen(objPath.c_str(), "w");
  if (obj == nullptr) return false;
  const std::string stem = objPath.substr(0, objPath.find_last_of('.'));
  // For "out/tree.obj" this gives "tree.mtl", without the folder, since the two files lie side by
  // side.
  const std::string mtlName = stem.substr(stem.find_last_of('/') + 1) + ".mtl";
  std::fprintf(obj, "# made by make_assets: %zu triangles\n", faces_.size());
  if (!materials.empty()) std::fprintf(obj, "mtllib %s\n", mtlName.c_str());
  for (size_t i = 0; i < positions_.size(); ++i) {
    std::fprintf(obj, "v %.5f %.5f %.5f\nvt %.5f %.5f\n", positions_[i].x, positions_[i].y, positions_[i].z,
                 uvs_[2 * i], uvs_[2 * i + 1]);
  }
  int current = -1;
  for (const Face& f : faces_) {
    if (f.material != current && f.material >= 0 && f.material < static_cast<int>(materials.size())) {
      std::fprintf(obj, "usemtl %s\n", materials[f.material].name.c_str());
      current = f.material;
    }
    std::fprintf(obj, "f %d/%d %d/%d %d/%d\n", f.v[0] + 1, f.v[0] + 1, f.v[1] + 1, f.v[1] + 1, f.v[2] + 1, f.v[2] + 1);
  }
  // Closing flushes buffered output, so a full disk may only show here.
  bool ok = std::fclose(obj) == 0;
  if (ok && !materials.empty()) {
    FILE* mtl = std::fopen((stem + ".mtl").c_str(), "w");
    if (mtl == nullptr) return false;
    for (const Material& m : materials) {
      std::fprintf(mtl, "newmtl %s\nKd %.4f %.4f %.4f\n", m.name.c_str(), m.diffuse.x, m.diffuse.y, m.diffuse.z);
    }
    ok = std::fclose(mtl) == 0;
  }
  return ok;
}

// A xorshift step, then a multiply. The top 53 bits, scaled by 2^-53, give a value from 0 up to
// but not including 1. A zero state would stay zero.
double Random::next() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return static_cast<double>((state_ * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
}

AssetMesh Terrain(int cells, double size, double tiling, const std::function<double(double, double)>& height) {
  AssetMesh mesh;
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      const double u = i / double(cells), v = j / double(cells);
      const double x = (u - 0.5) * size, y = (v - 0.5) * size;
      mesh.addVertex({x, y, height(x, y)}, u * tiling, v * tiling);
    }
  }
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      const int a = j * (cells + 1) + i;
      // With cells = 2, the quad at i = 1, j = 1 has corners 4, 5, 8, 7, counter-clockwise seen
      // from above.
      mesh.addQuad(a, a + 1, a + cells + 2, a + cells + 1);
    }
  }
  return mesh;
}

AssetMesh Blade(double height, double width, double bend, int segments) {
  AssetMesh mesh;
  const double quarter = 1.5707963;
  V3 at{0, 0, 0};
  double angle = 0;
  const double step = height / segments;
  for (int s = 0; s <= segments; ++s) {
    const double t = s / double(segments);
    const double half = 0.5 * width * (1 - 0.9 * t);
    mesh.addVertex(at + V3{0, -half, 0}, 0, t);
    mesh.addVertex(at + V3{0, half, 0}, 1, t);
    // The bend grows towards the tip.
    angle = bend * quarter * t * t;
    // The spine moves after its vertex pair is placed, so the first segment stands upright. With
    // bend 1 and 4 segments, the last one leans 0.5625 of a quarter turn.
    at = at + V3{std::sin(angle) * step, 0, std::cos(angle) * step};
  }
  for (int s = 0; s < segments; ++s) mesh.addQuad(2 * s, 2 * s + 1, 2 * s + 3, 2 * s + 2);
  return mesh;
}

AssetMesh Tube(double r0, double z0, double r1, double z1, int segments, bool capBottom) {
  AssetMesh mesh;
  const double turn = 6.2831853;
  // The first and last columns share a place but have u = 0 and u = 1, so the texture does not run
  // backwards across the seam.
  for (int k = 0; k <= segments; ++k) {
    const double a = turn * k / segments;
    mesh.addVertex({r0 * std::cos(a), r0 * std::sin(a), z0}, k / double(segments), 0);
    mesh.addVertex({r1 * std::cos(a), r1 * std::sin(a), z1}, k / double(segments), 1);
  }
  for (int k = 0; k < segments; ++k) mesh.addQuad(2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1);
  if (capBottom) {
    const int centre = mesh.addVertex({0, 0, z0}, 0.5, 0.5);
    // The next rim vertex comes before the current one, so the cap faces down.
    for (int k = 0; k < segments; ++k) mesh.addTriangle(centre, 2 * k + 2, 2 * k);
  }
  return mesh;
}

}  // namespace assets
