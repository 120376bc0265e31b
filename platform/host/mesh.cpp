/*
 * Keeps a mesh's vertex, face and map lists in step and derives cross products and bounds from
 * them. Faces and map faces refer to their vertices by index, so setNumFaces also resizes the map
 * faces of every supported channel. DeepCopy replaces whole lists by channel bit, and counts can
 * then differ.
 */
#include "host/mesh.h"

#include <utility>

BOOL Mesh::setNumVerts(int n, BOOL keep) {
  if (n < 0) return FALSE;
  // Clearing first makes resize build every vertex anew; with keep, the first n old vertices
  // survive.
  if (!keep) verts.clear();
  verts.resize(static_cast<size_t>(n));
  return TRUE;
}

BOOL Mesh::setNumFaces(int n, BOOL keep) {
  if (n < 0) return FALSE;
  if (!keep) faces.clear();
  faces.resize(static_cast<size_t>(n));
  for (MeshMap& map : maps_) {
    if (map.supported) map.tf.resize(static_cast<size_t>(n));
  }
  return TRUE;
}

void Mesh::setMapSupport(int mp, BOOL support) {
  if (mp < 0 || mp >= MAX_MESHMAPS) return;
  MeshMap& map = maps_[mp];
  if (!support) {
    map = MeshMap();
    return;
  }
  if (!map.supported) {
    map.supported = true;
    map.tf.assign(faces.size(), TVFace());
    // The new map faces all point at map vertex 0, so that vertex has to exist.
    if (map.tv.empty()) map.tv.assign(1, UVVert());
  }
}

void Mesh::setNumMapVerts(int mp, int n, BOOL keep) {
  if (!mapSupport(mp) || n < 0) return;
  if (!keep) maps_[mp].tv.clear();
  maps_[mp].tv.resize(static_cast<size_t>(n));
}

void Mesh::DeepCopy(const Mesh* src, ChannelMask channels) {
  if (src == nullptr || src == this) return;
  if (channels & GEOM_CHANNEL) verts = src->verts;
  if (channels & TOPO_CHANNEL) faces = src->faces;
  for (int mp = 0; mp < MAX_MESHMAPS; ++mp) {
    const ChannelMask needed = mp == 0 ? VERTCOLOR_CHANNEL : TEXMAP_CHANNEL;
    if (channels & needed) maps_[mp] = src->maps_[mp];
  }
}

void Mesh::FlipNormal(int f) {
  Face& face = faces[static_cast<size_t>(f)];
  std::swap(face.v[1], face.v[2]);
  // Edges A (0-1) and C (2-0) trade places; B (1-2) stays B, reversed.
  const DWORD a = face.flags & EDGE_A, c = face.flags & EDGE_C;
  // With just edge A visible the low bits go from 001 to 100; the material ID above them stays.
  face.flags = (face.flags & ~(EDGE_A | EDGE_C)) | (a ? EDGE_C : 0) | (c ? EDGE_A : 0);
  for (MeshMap& map : maps_) {
    if (map.supported && static_cast<size_t>(f) < map.tf.size()) std::swap(map.tf[f].t[1], map.tf[f].t[2]);
  }
}

Point3 Mesh::FaceCross(int f) const {
  const Face& face = faces[static_cast<size_t>(f)];
  const Point3& v0 = verts[face.v[0]];
  // FlipNormal exchanges the two operands, which negates the result.
  return (verts[face.v[1]] - v0) ^ (verts[face.v[2]] - v0);
}

Box3 Mesh::getBoundingBox(const Matrix3* tm) const {
  Box3 box;
  for (const Point3& p : verts) box += tm ? p * *tm : p;
  return box;
}
