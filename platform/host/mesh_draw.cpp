// Mesh drawing in the wireframe viewport: a face's visible edges are its lines;
// hidden edges (the diagonals of a quad split in two) are neither drawn nor hit.
#include "host/graphics_window.h"
#include "host/inode.h"
#include "host/mesh.h"

namespace {

// Calls line(a, b) for each visible edge until it returns true; true if one did.
template <class Line>
bool ForEachVisibleEdge(const Mesh& mesh, Line line) {
  const int vertexCount = mesh.getNumVerts();
  for (const Face& face : mesh.faces) {
    for (int edge = 0; edge < 3; ++edge) {
      if (!face.getEdgeVis(edge)) continue;
      const DWORD from = face.v[edge], to = face.v[(edge + 1) % 3];
      if (from >= DWORD(vertexCount) || to >= DWORD(vertexCount)) continue;  // a broken face draws nothing
      if (line(mesh.verts[from], mesh.verts[to])) return true;
    }
  }
  return false;
}

}  // namespace

void Mesh::render(GraphicsWindow* gw, Material* /*ma*/, const Box2* /*clip*/, int compFlags, int /*numMat*/) {
  if (gw == nullptr || compFlags == 0) return;
  ForEachVisibleEdge(*this, [gw](const Point3& a, const Point3& b) {
    gw->segment(a, b);
    return false;
  });
}

BOOL Mesh::select(GraphicsWindow* gw, Material* /*ma*/, HitRegion* hr, int abortOnHit, int /*numMat*/) {
  if (gw == nullptr) return FALSE;
  if (hr != nullptr) gw->setHitRegion(hr);
  bool hit = false;
  ForEachVisibleEdge(*this, [&](const Point3& a, const Point3& b) {
    hit = gw->hitSegment(a, b) || hit;
    return hit && abortOnHit;
  });
  return hit ? TRUE : FALSE;
}

bool HitTestNodeMesh(Mesh& mesh, TimeValue t, INode* inode, int type, int crossing, IPoint2* p, ViewExp* vpt) {
  if (inode == nullptr || vpt == nullptr) return false;
  constexpr int kPickPixels = 4;
  GraphicsWindow* gw = vpt->getGW();
  HitRegion region;
  MakeHitRegion(region, type, crossing, kPickPixels, p);
  gw->setTransform(inode->GetObjectTM(t));
  const DWORD limits = gw->getRndLimits();
  gw->setRndLimits(limits | GW_PICK);
  gw->clearHitCode();
  const bool hit = mesh.select(gw, gw->getMaterial(), &region, FALSE, 1) != FALSE;
  gw->setRndLimits(limits);
  return hit;
}
