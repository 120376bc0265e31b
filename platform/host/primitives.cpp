#include "host/primitives.h"

#include <cmath>

#include "host/graphics_window.h"

namespace {

// A grid of (columns + 1) x (rows + 1) vertices whose positions come from (s, t) in
// [0, 1]^2, with channel 1 at (s, t); each cell becomes two counter-clockwise
// triangles seen from where the grid faces, their shared diagonal hidden.
template <class PointAt>
Mesh Grid(int columns, int rows, PointAt pointAt) {
  Mesh mesh;
  const int across = columns + 1;
  mesh.setNumVerts(across * (rows + 1));
  mesh.setNumFaces(columns * rows * 2);
  mesh.setMapSupport(1);
  mesh.setNumMapVerts(1, across * (rows + 1));
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= columns; ++c) {
      const float s = static_cast<float>(c) / columns, t = static_cast<float>(r) / rows;
      mesh.setVert(r * across + c, pointAt(s, t));
      mesh.mapVerts(1)[r * across + c] = Point3(s, t, 0.f);
    }
  }
  int f = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const DWORD a = r * across + c, b = a + 1, d = a + across, e = d + 1;
      for (const auto& tri : {std::array<DWORD, 3>{a, b, e}, std::array<DWORD, 3>{a, e, d}}) {
        mesh.faces[f].setVerts(tri[0], tri[1], tri[2]);
        mesh.faces[f].setEdgeVisFlags(f % 2 == 0, 1, f % 2 == 1);
        mesh.mapFaces(1)[f].setTVerts(tri[0], tri[1], tri[2]);
        ++f;
      }
    }
  }
  return mesh;
}

}  // namespace

Object* PrimitiveObject::ConvertToType(TimeValue /*t*/, Class_ID type) {
  if (type != triObjectClassID) return nullptr;
  TriObject* tri = CreateNewTriObject();
  tri->mesh = BuildMesh();
  return tri;
}

void PrimitiveObject::GetDeformBBox(TimeValue /*t*/, Box3& box, Matrix3* tm, BOOL /*useSel*/) {
  box = BuildMesh().getBoundingBox(tm);
}

void PrimitiveObject::GetLocalBoundBox(TimeValue /*t*/, INode* /*inode*/, ViewExp* /*vpt*/, Box3& box) {
  box = BuildMesh().getBoundingBox();
}

Mesh PlaneObject::BuildMesh() const {
  const int columns = widthSegments < 1 ? 1 : widthSegments, rows = lengthSegments < 1 ? 1 : lengthSegments;
  return Grid(columns, rows, [this](float s, float t) { return Point3((s - 0.5f) * width, (t - 0.5f) * length, 0.f); });
}

Mesh SphereObject::BuildMesh() const {
  const int around = segments < 4 ? 4 : segments;
  const int rings = around / 2;
  // The poles are rows of coincident vertices: their triangles weigh nothing.
  return Grid(around, rings, [this](float s, float t) {
    if (t == 0.f || t == 1.f) return Point3(0.f, 0.f, t == 0.f ? -radius : radius);
    const float phi = s * 6.28318530718f, theta = (1.f - t) * 3.14159265359f;
    return Point3(radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                  radius * std::cos(theta));
  });
}

int PrimitiveObject::HitTest(TimeValue t, INode* inode, int type, int crossing, int /*flags*/, IPoint2* p,
                             ViewExp* vpt) {
  Mesh mesh = BuildMesh();
  return HitTestNodeMesh(mesh, t, inode, type, crossing, p, vpt) ? 1 : 0;
}
