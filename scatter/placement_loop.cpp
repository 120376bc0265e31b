/*
 * Does the checks and per-face arithmetic that the placement loop relies on, so that the loop can
 * index faces, corners and map vertices without testing them again. PrepareMasks has to run before
 * the first mask is evaluated.
 */
#include "scatter/placement_loop.h"

namespace {

bool ChannelUsable(const Mesh& mesh, int channel) {
  if (!mesh.mapSupport(channel)) return false;
  const MeshMap& map = mesh.Map(channel);
  if (map.tf.size() < mesh.faces.size()) return false;
  const size_t vertCount = map.tv.size();
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    for (DWORD t : map.tf[f].t) {
      if (t >= vertCount) return false;
    }
  }
  return true;
}

}  // namespace

PlacementSurface PrepareSurface(const Mesh& mesh) {
  PlacementSurface surface;
  surface.mesh = &mesh;
  const size_t faceCount = mesh.faces.size();
  const size_t vertCount = mesh.verts.size();
  surface.weights.resize(faceCount);
  surface.normals.resize(faceCount);
  for (size_t i = 0; i < faceCount; ++i) {
    const Face& face = mesh.faces[i];
    if (face.v[0] >= vertCount || face.v[1] >= vertCount || face.v[2] >= vertCount) {
      // Weight 0 gives the face no share of the budget, so the loop never reads its corners or its
      // normal.
      surface.weights[i] = 0.f;
      continue;
    }
    const Point3 cross = mesh.FaceCross(static_cast<int>(i));
    // This is twice the face's area: a right triangle with legs 2 and 3 weighs 6. The factor
    // cancels when the weight is divided by totalWeight.
    const float weight = Length(cross);
    surface.weights[i] = weight;
    surface.normals[i] = cross / weight;  // never read for a face of weight 0
    surface.totalWeight += weight;
  }
  for (int ch = 0; ch < MAX_MESHMAPS; ++ch) {
    if (!ChannelUsable(mesh, ch)) continue;
    surface.channels[ch] = {mesh.mapVerts(ch), mesh.mapFaces(ch)};
    surface.channelList[surface.channelCount++] = ch;
  }
  return surface;
}

void PrepareMasks(const PlacementSettings& settings) {
  for (Texmap* mask : {settings.scaleMask, settings.countMask}) {
    if (mask == nullptr) continue;
    mask->LoadMapFiles(0);
    Interval valid;  // empty
    mask->Update(0, valid);
  }
}
