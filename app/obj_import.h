// OBJ import: reads a Wavefront OBJ file into plain lists of positions, normals and
// texture coordinates and triangles that index them, in file order (a polygon is a
// fan from its first corner). A file that cannot be read, a malformed v, vn, vt or f
// line, or an index outside its list is refused with an InputError naming the file
// and the line. Groups, lines and points are read past; of the materials only the
// names that faces use are kept, and the names of the libraries that hold them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/commands.h"
#include "host/mesh.h"
#include "host/point3.h"

struct ObjMesh {
  std::vector<Point3> positions, normals, uvws;  // a 'vt' without w has w = 0
  struct Corner {
    int position = -1, normal = -1, uvw = -1;  // indices into the lists; -1 = not given
  };
  std::vector<std::array<Corner, 3>> triangles;
  // Per triangle, which of its edges (bit 0: corner 0 to 1, bit 1: 1 to 2, bit 2: 2
  // to 0) are edges of the polygon it was cut from; the fan's diagonals are not.
  std::vector<uint8_t> polygonEdges;
  // Per triangle, the material its polygon was given by 'usemtl': 0 before any,
  // else 1 + the name's place in materialNames (names in order of first use).
  std::vector<int> materials;
  std::vector<std::string> materialNames;
  // The material libraries that 'mtllib' lines name, as written (relative to the
  // OBJ's folder), in file order.
  std::vector<std::string> materialLibraries;
};

ObjMesh LoadObjFile(const std::string& path);

// The host mesh of an OBJ: one face per triangle in the same order, the fan's
// diagonals invisible, each face's material ID its material number (0 before any
// 'usemtl', then 1, 2, ... in order of first use); map channel 1 holds the texture coordinates when any corner
// has one (a corner without one gets a map vertex at 0, 0, 0); no other channel.
Mesh MeshFromObj(const ObjMesh& obj);
