// The placement loop shared by the viewport and the render side: area-proportional
// candidates with stochastic rounding over the faces of a world-space surface, each
// with a uniform point on its face, the mask tests, a scale, a random rotation, a
// tilt and an offset, all drawn from one generator in a fixed order. It knows
// nothing of the scatter object: the caller gives the settings, the prepared
// surface and the budget, and receives every accepted candidate's transform.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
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
  std::vector<float> weights;   // per face: the length of its cross product
  std::vector<Point3> normals;  // per face: the cross product over that length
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
void RunPlacement(const PlacementSurface& surface, const PlacementSettings& settings, const Box3& proxyBox, int budget,
                  OnAccept&& onAccept, OnNonFinite&& onNonFinite);
template <class OnAccept>
void RunPlacement(const PlacementSurface& surface, const PlacementSettings& settings, const Box3& proxyBox, int budget,
                  OnAccept&& onAccept) {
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

// A point on a face and its barycentric weights: a weight of corner 1, one of
// corner 2, and corner 0's the rest.
struct FacePoint {
  Point3 position;
  float w1, w2, w0;
};

// Two draws, folded back into the triangle when they fall outside it, so the point
// is uniform over the face.
inline FacePoint SurfacePoint(RandGenerator& rng, const Point3 (&corners)[3]) {
  float w1 = rng.Rand01(), w2 = rng.Rand01();
  // Chosen by their bits, not branched on: half the points fold, at random, which no
  // branch predictor can foresee.
  const uint32_t fold = 0u - static_cast<uint32_t>(w1 + w2 > 1.f);
  auto choose = [fold](float folded, float kept) {
    return std::bit_cast<float>((std::bit_cast<uint32_t>(folded) & fold) | (std::bit_cast<uint32_t>(kept) & ~fold));
  };
  w1 = choose(1.f - w1, w1);
  w2 = choose(1.f - w2, w2);
  const float w0 = 1.f - w1 - w2;
  return {corners[0] * w0 + corners[1] * w1 + corners[2] * w2, w1, w2, w0};
}

// The masks see the point and, in each usable channel, its interpolated coordinates.
inline void SetShadingPoint(SCTex& sc, const PlacementSurface& surface, int face, const FacePoint& at) {
  for (int j = 0; j < surface.channelCount; ++j) {
    const int ch = surface.channelList[j];
    const PlacementSurface::Channel& map = surface.channels[ch];
    const TVFace& tf = map.faces[face];
    sc.uvw[ch] = map.verts[tf.t[0]] * at.w0 + map.verts[tf.t[1]] * at.w1 + map.verts[tf.t[2]] * at.w2;
  }
  sc.point = at.position;
}

// One draw: the candidate stays with the probability that the mask gives (NaN keeps it).
inline bool PassesCountMask(RandGenerator& rng, Texmap& countMask, SCTex& sc) {
  const float keep = countMask.EvalMono(sc);
  return !(rng.Rand01() > keep);
}

// One draw: scaleTo at 0 to scaleFrom at 1, as a factor, times the scale mask's value.
inline float ScaleOfDraw(const PlacementSettings& settings, float r) {
  return ((1.f - r) * settings.scaleToPercent + r * settings.scaleFromPercent) * 0.01f;
}

inline float DrawScale(RandGenerator& rng, const PlacementSettings& settings, Texmap* scaleMask, SCTex& sc) {
  float scale = ScaleOfDraw(settings, rng.Rand01());
  if (scaleMask) scale *= scaleMask->EvalMono(sc);
  return scale;
}

// The proxy's up axis turned from world Z towards the face normal by useNormal (0 to 1).
inline Matrix3 FaceTilt(const Point3& normal, float useNormal) {
  Point3 up(useNormal * normal.x, useNormal * normal.y, (1.f - useNormal) + useNormal * normal.z);
  return AlignZToVector(up);
}

// Three draws, Z's first: each axis turns by up to its range either way.
inline Point3 DrawRotation(RandGenerator& rng, float rangeXRad, float rangeYRad, float rangeZRad) {
  const float dz = rng.Rand01(), dy = rng.Rand01(), dx = rng.Rand01();
  return Point3((2.f * dx - 1.f) * rangeXRad, (2.f * dy - 1.f) * rangeYRad, (2.f * dz - 1.f) * rangeZRad);
}

// Three draws, Z's first, each from moveFrom at 0 to moveTo at 1. Divided by the
// scale, because the offset is applied in the instance's scaled axes.
inline Point3 DrawOffset(RandGenerator& rng, const PlacementSettings& settings, float scale) {
  const float ez = rng.Rand01(), ey = rng.Rand01(), ex = rng.Rand01();
  return Point3((1.f - ex) * settings.moveFrom[0] + ex * settings.moveTo[0],
                (1.f - ey) * settings.moveFrom[1] + ey * settings.moveTo[1],
                (1.f - ez) * settings.moveFrom[2] + ez * settings.moveTo[2]) /
         scale;
}

// A face's share of the budget: its weight's part of the total, in candidates.
inline float FaceShare(const PlacementSurface& surface, int face, int budget) {
  const double total = surface.totalWeight;
  return total > 0.0 ? static_cast<float>(surface.weights[face] / total * budget) : 0.f;
}

// Every face's candidates in order: as many as the whole part of its share, then one
// more when the fractional test (one draw) passes; a face without a share makes only
// that draw. candidates(face, corners, count) makes the draws of count candidates
// of the face, one after another.
template <class Candidates>
void ForEachFaceCandidates(const PlacementSurface& surface, int budget, RandGenerator& rng, Candidates&& candidates) {
  const Mesh& mesh = *surface.mesh;
  const int faceCount = mesh.getNumFaces();
  for (int i = 0; i < faceCount; ++i) {
    const float share = FaceShare(surface, i, budget);
    if (!(share > 0.f)) {  // no candidate; only the fractional test's draw
      rng.Rand01();
      continue;
    }
    const Face& face = mesh.faces[i];
    const Point3 corners[3] = {mesh.verts[face.v[0]], mesh.verts[face.v[1]], mesh.verts[face.v[2]]};
    const int whole = WholeCandidates(share);
    if (whole > 0) candidates(i, corners, whole);
    if (share - static_cast<float>(whole) > rng.Rand01()) candidates(i, corners, 1);
  }
}

// The same, one candidate at a time: candidate(face, corners).
template <class Candidate>
void ForEachCandidate(const PlacementSurface& surface, int budget, RandGenerator& rng, Candidate&& candidate) {
  ForEachFaceCandidates(surface, budget, rng, [&](int face, const Point3(&corners)[3], int count) {
    for (int n = 0; n < count; ++n) candidate(face, corners);
  });
}

// What every candidate's transform takes from the settings, made once per placement.
struct CandidateFrame {
  float rangeXRad = 0.f, rangeYRad = 0.f, rangeZRad = 0.f;
  Matrix3 startOrientation;
};

inline CandidateFrame MakeCandidateFrame(const PlacementSettings& settings, const Box3& proxyBox) {
  CandidateFrame frame;
  frame.rangeXRad = settings.rotateDeg[0] * kDegToRad;
  frame.rangeYRad = settings.rotateDeg[1] * kDegToRad;
  frame.rangeZRad = settings.rotateDeg[2] * kDegToRad;
  frame.startOrientation = StartOrientationMatrix(settings.startOrientation, settings.movePivotToCenter, proxyBox);
  return frame;
}

// The steps of an accepted candidate after its scale: rotation and offset (six
// draws), then its whole transform from proxy space to world space; r_pos is the
// translation before the start orientation.
inline Matrix3 PlaceCandidate(RandGenerator& rng, const PlacementSettings& settings, const CandidateFrame& frame,
                              const Matrix3& tilt, const FacePoint& at, float scale, Point3& r_pos) {
  const Point3 rotation = DrawRotation(rng, frame.rangeXRad, frame.rangeYRad, frame.rangeZRad);
  Matrix3 placed = RotationFromVector(rotation) * UniformScaleMatrix(scale) * tilt;
  r_pos = at.position + VectorTransform(placed, DrawOffset(rng, settings, scale));
  placed.SetTrans(r_pos);
  return frame.startOrientation * placed;
}

}  // namespace placement_detail

template <class OnAccept, class OnNonFinite>
void RunPlacement(const PlacementSurface& surface, const PlacementSettings& settings, const Box3& proxyBox, int budget,
                  OnAccept&& onAccept, OnNonFinite&& onNonFinite) {
  using namespace placement_detail;
  RandGenerator rng;
  rng.srand(settings.seed);
  rng.Rand01();  // the first value is thrown away

  const float minScale = settings.minScalePercent * 0.01f;
  const CandidateFrame frame = MakeCandidateFrame(settings, proxyBox);

  SCTex sc;
  PrepareMasks(settings);
  Texmap* const countMask = settings.countMask;
  Texmap* const scaleMask = settings.scaleMask;

  // The tilt depends only on the face, so it is made once for the face's candidates.
  int tiltFace = -1;
  Matrix3 tilt;

  // A candidate's draws in order: point, count mask (with a mask only), scale,
  // rotation, offset. A candidate dropped by a mask or the minimum scale draws no further.
  ForEachCandidate(surface, budget, rng, [&](int face, const Point3(&corners)[3]) {
    const FacePoint at = SurfacePoint(rng, corners);
    SetShadingPoint(sc, surface, face, at);
    if (countMask && !PassesCountMask(rng, *countMask, sc)) return;
    const float scale = DrawScale(rng, settings, scaleMask, sc);
    if (minScale > scale) return;
    if (tiltFace != face) {
      tilt = FaceTilt(surface.normals[face], settings.useNormal);
      tiltFace = face;
    }
    Point3 pos;
    const Matrix3 tm = PlaceCandidate(rng, settings, frame, tilt, at, scale, pos);
    if (!IsFinite(tm)) {  // a scale of 0 divided the offset by 0
      onNonFinite(rng);
      return;
    }
    onAccept(tm, pos, rng);
  });
}
