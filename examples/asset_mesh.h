// What the examples' asset generator builds meshes with: triangles over positions
// and texture coordinates (one of each per vertex), each face of a named material,
// written as an OBJ file with its material library. Shapes are made procedurally
// from a fixed seed, so the assets come out the same on every machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace assets {

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b);
V3 operator-(V3 a, V3 b);
V3 operator*(V3 a, double s);
V3 Cross(V3 a, V3 b);
V3 Normalized(V3 v);

struct Material {
  std::string name;
  V3 diffuse;  // linear RGB
};

class AssetMesh {
 public:
  // The material faces added next take; -1 (the default) names none.
  void useMaterial(int material) { material_ = material; }
  int addVertex(V3 p, double u = 0, double v = 0);
  void addTriangle(int a, int b, int c);
  void addQuad(int a, int b, int c, int d) { addTriangle(a, b, c), addTriangle(a, c, d); }
  // Another mesh's faces, its points moved by `move`; faces without a material of
  // their own take the one in use here.
  void append(const AssetMesh& other, const std::function<V3(V3)>& move);
  size_t faceCount() const { return faces_.size(); }

  // Writes the OBJ (with 'mtllib' and 'usemtl' when materials are given; face
  // material m is materials[m]) and, beside it, the .mtl of the same stem.
  bool write(const std::string& objPath, const std::vector<Material>& materials = {}) const;

 private:
  struct Face {
    int v[3];
    int material;
  };
  std::vector<V3> positions_;
  std::vector<double> uvs_;  // u, v per vertex
  std::vector<Face> faces_;
  int material_ = -1;
};

// A repeatable random sequence in [0, 1).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double next();
  double between(double low, double high) { return low + (high - low) * next(); }

 private:
  uint64_t state_;
};

// A square grid of cells x cells quads, size wide, about the origin in XY, lifted
// by height(x, y); texture coordinates run 0 to `tiling` across it.
AssetMesh Terrain(int cells, double size, double tiling, const std::function<double(double, double)>& height);
// A tapered blade along +Z from the origin, width at the root, bent over towards +X
// by `bend` (0: straight up, 1: its tip at a quarter turn), in `segments` pieces.
AssetMesh Blade(double height, double width, double bend, int segments);
// A closed tube from radius r0 at z0 to r1 at z1 (r1 = 0: a cone), `segments` round.
AssetMesh Tube(double r0, double z0, double r1, double z1, int segments, bool capBottom);

}  // namespace assets
