// The placement loop shared by the viewport and the render side: area-proportional
// candidates with stochastic rounding over the faces of a world-space surface, each
// with a uniform point on its face, the mask tests, a scale, a random rotation, a
// tilt and an offset, all drawn from one generator in a fixed order. It knows
// nothing of the scatter object: the caller gives the settings, the prepared
// surface and the budget, and receives every accepted candidate's transform.
#pragma once

#include <cmath>
#include <vector>

#include "host/imtl.h"
#include "host/mesh.h"
#include "host/rand_generator.h"
#include "scatter/placement_math.h"
#include "scatter/sc_tex.h"

// What placement reads of the scatter object's parameters. Masks are given only
// when their switch is on.
struct PlacementSettings {
  int seed = 0;
  float scaleFromPercent = 100.f, scaleToPercent = 100.f, minScalePercent = 0.f;
  float rotateDeg[3] = {0.f, 0.f, 0.f};
  float moveFrom[3] = {0.f, 0.f, 0.f}, moveTo[3] = {0.f, 0.f, 0.f};
  float useNormal = 0.f;
  int startOrientation = 4;
  bool movePivotToCenter = false;
  Texmap* countMask = nullptr;
  Texmap* scaleMask = nullptr;
};

// Per-face data computed once per placement. The mesh must outlive it.
struct PlacementSurface {
  struct Channel {
    const UVVert* verts = nullptr;  // null: the surface has no usable channel
    const TVFace* faces = nullptr;
  };
  const Mesh* mesh = nullptr;
  std::vector<float> weights;    // per face: the length of its cross product
  std::vector<Point3> normals;   // per face: the cross product over that length
  double totalWeight = 0.0;
  Channel channels[MAX_MESHMAPS];
  int channelList[MAX_MESHMAPS] = {};  // the usable channels, ascending
  int channelCount = 0;
};

// Weights, normals and the channel table of a world-space mesh. Faces whose
// corners lie outside the vertices weigh 0; a channel whose map faces are fewer
// than the faces or point outside its map vertices counts as absent.
PlacementSurface PrepareSurface(const Mesh& mesh);

// Lets each mask load its files and update itself for time 0: the scale mask first.
void PrepareMasks(const PlacementSettings& settings);

// Candidates on the surface for a budget of `budget` instances, with proxy box B
// (for the pivot shift). For every accepted candidate onAccept(tm, pos, rng) runs,
// tm the transform from proxy space to world space and pos its translation; the
// callback may draw from rng, and later candidates see those draws. A candidate whose
// transform is not finite (a scale of exactly 0 divides its offset by 0; a mask may
// give NaN) is dropped after all of its draws; it never reaches onAccept, but
// onNonFinite(rng) runs in its place, so that a caller whose onAccept draws can
// spend the same draws and the candidates after it stay as if it had been kept.
template <class OnAccept, class OnNonFinite>
void RunPlacement(const PlacementSurface& surface, const PlacementSettings& settings, const Box3& proxyBox,
                  int budget, OnAccept&& onAccept, OnNonFinite&& onNonFinite);
template <class OnAccept>
void RunPlacement(const PlacementSurface& surface, const PlacementSettings& settings, const Box3& proxyBox,
                  int budget, OnAccept&& onAccept) {
  RunPlacement(surface, settings, proxyBox, budget, onAccept, [](RandGenerator&) {});
}

// ---- implementation -----------------------------------------------------------------

namespace placement_detail {

inline bool IsFinite(const Matrix3& m) {
  for (const Point3& row : m.m) {
    if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z)) return false;
  }
  return true;
}

// Whole part of a face's share; 0 for NaN and shares below 1.
inline int WholeCandidates(float share) {
  if (!(share >= 1.f)) return 0;
  return share < 2147483520.f ? static_cast<int>(share) : 2147483520;
}

}  // namespace placement_detail

template <class OnAccept, class OnNonFinite>
void RunPlacement(const PlacementSurface& surface, const PlacementSettings& settings, const Box3& proxyBox,
                  int budget, OnAccept&& onAccept, OnNonFinite&& onNonFinite) {
  using placement_detail::IsFinite;
  RandGenerator rng;
  rng.srand(settings.seed);
  rng.Rand01();  // the first value is thrown away

  const float minS = settings.minScalePercent * 0.01f;
  const float rx = settings.rotateDeg[0] * kDegToRad;
  const float ry = settings.rotateDeg[1] * kDegToRad;
  const float rz = settings.rotateDeg[2] * kDegToRad;
  const Matrix3 s0 = StartOrientationMatrix(settings.startOrientation, settings.movePivotToCenter, proxyBox);

  SCTex sc;
  PrepareMasks(settings);
  Texmap* const countMask = settings.countMask;
  Texmap* const scaleMask = settings.scaleMask;

  const Mesh& mesh = *surface.mesh;
  const int faceCount = mesh.getNumFaces();
  const double total = surface.totalWeight;
  const float k = settings.useNormal;

  for (int i = 0; i < faceCount; ++i) {
    const float share = total > 0.0 ? static_cast<float>(surface.weights[i] / total * budget) : 0.f;
    if (!(share > 0.f)) {  // no candidate; only the fractional test's draw
      rng.Rand01();
      continue;
    }
    const int whole = placement_detail::WholeCandidates(share);
    const Face& face = mesh.faces[i];
    const Point3 v0 = mesh.verts[face.v[0]], v1 = mesh.verts[face.v[1]], v2 = mesh.verts[face.v[2]];
    // The tilt depends only on the face, so it is made once for the face's candidates.
    bool tiltReady = false;
    Matrix3 tilt;

    auto candidate = [&] {
      float a = rng.Rand01(), b = rng.Rand01();
      if (a + b > 1.f) {
        a = 1.f - a;
        b = 1.f - b;
      }
      const float c = 1.f - a - b;
      const Point3 p = v0 * c + v1 * a + v2 * b;
      for (int j = 0; j < surface.channelCount; ++j) {
        const int ch = surface.channelList[j];
        const PlacementSurface::Channel& map = surface.channels[ch];
        const TVFace& tf = map.faces[i];
        sc.uvw[ch] = map.verts[tf.t[0]] * c + map.verts[tf.t[1]] * a + map.verts[tf.t[2]] * b;
      }
      sc.point = p;

      if (countMask) {
        const float m = countMask->EvalMono(sc);
        if (rng.Rand01() > m) return;
      }
      const float r = rng.Rand01();
      float s = ((1.f - r) * settings.scaleToPercent + r * settings.scaleFromPercent) * 0.01f;
      if (scaleMask) s *= scaleMask->EvalMono(sc);
      if (minS > s) return;

      if (!tiltReady) {
        const Point3& n = surface.normals[i];
        Point3 up(k * n.x, k * n.y, (1.f - k) + k * n.z);
        tilt = AlignZToVector(up);
        tiltReady = true;
      }
      const float d1 = rng.Rand01(), d2 = rng.Rand01(), d3 = rng.Rand01();
      const Point3 rho((2.f * d3 - 1.f) * rx, (2.f * d2 - 1.f) * ry, (2.f * d1 - 1.f) * rz);
      Matrix3 t = RotationFromVector(rho) * UniformScaleMatrix(s) * tilt;

      const float e1 = rng.Rand01(), e2 = rng.Rand01(), e3 = rng.Rand01();
      const Point3 o = Point3((1.f - e3) * settings.moveFrom[0] + e3 * settings.moveTo[0],
                              (1.f - e2) * settings.moveFrom[1] + e2 * settings.moveTo[1],
                              (1.f - e1) * settings.moveFrom[2] + e1 * settings.moveTo[2]) /
                       s;
      const Point3 pos = p + VectorTransform(t, o);
      t.SetTrans(pos);
      const Matrix3 tm = s0 * t;
      if (!IsFinite(tm)) {  // a scale of 0 divided the offset by 0
        onNonFinite(rng);
        return;
      }
      onAccept(tm, pos, rng);
    };

    for (int n = 0; n < whole; ++n) candidate();
    if (share - static_cast<float>(whole) > rng.Rand01()) candidate();
  }
}
