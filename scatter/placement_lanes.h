// PlaceCandidate for four candidates at once, one in each lane of the processor's
// four-wide float vectors. Every lane makes the same operations in the same order as
// PlaceCandidate and the host's matrix product (no operation is left out for a 0 or
// a 1, which would change the sign of a zero), so each lane's transform and position
// are PlaceCandidate's bit for bit; the draws, the rotation's sine and cosine and a
// tilted axis's alignment are still made one candidate at a time.
#pragma once

#include <xmmintrin.h>

#include "scatter/placement_loop.h"

namespace placement_detail {

// One candidate of four: its generator at the rotation's first draw, the tilt of its
// face, its point and its scale.
struct CandidateLane {
  RandGenerator* rng = nullptr;
  const Matrix3* tilt = nullptr;
  Point3 position;
  float scale = 0.f;
};

// A matrix of four candidates: entry (row, column) holds the four lanes' values.
struct MatrixLanes {
  __m128 m[4][3];
};

inline MatrixLanes Broadcast(const Matrix3& a) {
  MatrixLanes r;
  for (int i = 0; i < 4; ++i) {
    r.m[i][0] = _mm_set1_ps(a.m[i].x);
    r.m[i][1] = _mm_set1_ps(a.m[i].y);
    r.m[i][2] = _mm_set1_ps(a.m[i].z);
  }
  return r;
}

// Four matrices, lane l the l-th.
inline MatrixLanes Gather(const Matrix3* const (&a)[4]) {
  MatrixLanes r;
  for (int i = 0; i < 4; ++i) {
    r.m[i][0] = _mm_setr_ps(a[0]->m[i].x, a[1]->m[i].x, a[2]->m[i].x, a[3]->m[i].x);
    r.m[i][1] = _mm_setr_ps(a[0]->m[i].y, a[1]->m[i].y, a[2]->m[i].y, a[3]->m[i].y);
    r.m[i][2] = _mm_setr_ps(a[0]->m[i].z, a[1]->m[i].z, a[2]->m[i].z, a[3]->m[i].z);
  }
  return r;
}

// Each lane of a where mask is set, of b elsewhere.
inline MatrixLanes Select(__m128 mask, const MatrixLanes& a, const MatrixLanes& b) {
  MatrixLanes r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = _mm_or_ps(_mm_and_ps(mask, a.m[i][j]), _mm_andnot_ps(mask, b.m[i][j]));
  }
  return r;
}

// a * b in each lane as Matrix3's product makes it: row i of the result is row i of
// a through b (VectorTransform, and PointTransform for the translation).
inline MatrixLanes Multiply(const MatrixLanes& a, const MatrixLanes& b) {
  MatrixLanes r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      __m128 sum = _mm_add_ps(_mm_mul_ps(a.m[i][0], b.m[0][j]), _mm_mul_ps(a.m[i][1], b.m[1][j]));
      sum = _mm_add_ps(sum, _mm_mul_ps(a.m[i][2], b.m[2][j]));
      r.m[i][j] = i == 3 ? _mm_add_ps(sum, b.m[3][j]) : sum;
    }
  }
  return r;
}

// The flags of a * b, as Matrix3's product gives them.
inline DWORD ProductFlags(DWORD a, DWORD b) { return a & b & MAT_IDENT; }

// PlaceCandidate for lanes[0] to lanes[count - 1] (count 1 to 4): r_tm[l] and r_pos[l]
// as it makes them for lane l, whose generator it advances by the same six draws.
inline void PlaceCandidates(const PlacementSettings& settings, const CandidateFrame& frame,
                            const CandidateLane* lanes, int count, Matrix3* r_tm, Point3* r_pos) {
  alignas(16) float axisZ[4], offsetDraw[3][4], position[3][4], scale[4], cosine[4], sine[4], negatedSine[4];
  Alignment tilted[4];  // the alignments of lanes off the Z axis
  const Alignment* alignments[4];
  DWORD flags[4];
  bool onAxis = true;
  // The identity's flags become a uniform scale's whatever the scale.
  static const DWORD kScaleFlags = UniformScaleMatrix(1.f).GetIdentFlags();
  for (int l = 0; l < 4; ++l) {
    const CandidateLane& c = lanes[l < count ? l : 0];  // lanes past count repeat the first
    RandGenerator rng = *c.rng;
    const Point3 v = DrawRotation(rng, frame.rangeXRad, frame.rangeYRad, frame.rangeZRad);
    // RotationFromVector's factors: the host's rotation about Z, and the alignment.
    const Matrix3 z = RotateZMatrix(Length(v));
    cosine[l] = z.m[0].x;
    sine[l] = z.m[0].y;
    negatedSine[l] = z.m[1].x;
    const bool laneOnAxis = v.x == 0.f && v.y == 0.f;
    if (!laneOnAxis) tilted[l] = AlignmentOf(v);
    alignments[l] = laneOnAxis ? &OnAxisAlignment(v.z < 0.f) : &tilted[l];
    const Alignment& alignment = *alignments[l];
    onAxis = onAxis && laneOnAxis;
    axisZ[l] = v.z;
    // DrawOffset's draws, its arithmetic made below.
    offsetDraw[2][l] = rng.Rand01();
    offsetDraw[1][l] = rng.Rand01();
    offsetDraw[0][l] = rng.Rand01();
    if (l < count) *c.rng = rng;
    position[0][l] = c.position.x, position[1][l] = c.position.y, position[2][l] = c.position.z;
    scale[l] = c.scale;
    const DWORD rotationFlags = ProductFlags(ProductFlags(alignment.inverse.flags, z.flags), alignment.align.flags);
    const DWORD placedFlags = ProductFlags(ProductFlags(rotationFlags, kScaleFlags), c.tilt->flags) & ~POS_IDENT;
    flags[l] = ProductFlags(frame.startOrientation.flags, placedFlags);
  }
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);

  // The rotation: alignInverse * z * align.
  MatrixLanes z;
  // RotateZMatrix's rows: (cos, sin, 0), (-sin, cos, 0), Z and no translation.
  const __m128 c = _mm_load_ps(cosine), s = _mm_load_ps(sine);
  z.m[0][0] = c, z.m[0][1] = s, z.m[0][2] = zero;
  z.m[1][0] = _mm_load_ps(negatedSine), z.m[1][1] = c, z.m[1][2] = zero;
  z.m[2][0] = zero, z.m[2][1] = zero, z.m[2][2] = one;
  z.m[3][0] = zero, z.m[3][1] = zero, z.m[3][2] = zero;
  MatrixLanes alignInverse, align;
  if (onAxis) {
    // Each lane's alignment is one of two fixed matrices, picked by its axis's sign.
    static const MatrixLanes kUpAlign = Broadcast(OnAxisAlignment(false).align),
                             kUpInverse = Broadcast(OnAxisAlignment(false).inverse),
                             kDownAlign = Broadcast(OnAxisAlignment(true).align),
                             kDownInverse = Broadcast(OnAxisAlignment(true).inverse);
    const __m128 down = _mm_cmplt_ps(_mm_load_ps(axisZ), zero);
    alignInverse = Select(down, kDownInverse, kUpInverse);
    align = Select(down, kDownAlign, kUpAlign);
  } else {
    const Alignment* const (&a)[4] = alignments;
    alignInverse = Gather({&a[0]->inverse, &a[1]->inverse, &a[2]->inverse, &a[3]->inverse});
    align = Gather({&a[0]->align, &a[1]->align, &a[2]->align, &a[3]->align});
  }
  const MatrixLanes rotationLanes = Multiply(Multiply(alignInverse, z), align);

  // placed = rotation * UniformScaleMatrix(scale) * tilt.
  MatrixLanes scaleLanes;
  const __m128 sc = _mm_load_ps(scale);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) scaleLanes.m[i][j] = i == j ? sc : zero;
  }
  const Matrix3* const tilt0 = lanes[0].tilt;
  const Matrix3* tilts[4];
  bool oneTilt = true;
  for (int l = 0; l < 4; ++l) {
    tilts[l] = l < count ? lanes[l].tilt : tilt0;
    oneTilt = oneTilt && tilts[l] == tilt0;
  }
  const MatrixLanes tiltLanes = oneTilt ? Broadcast(*tilt0) : Gather(tilts);
  MatrixLanes placed = Multiply(Multiply(rotationLanes, scaleLanes), tiltLanes);

  // DrawOffset: moveFrom at 0 to moveTo at 1, divided by the scale; then the point
  // plus the offset through placed, as the translation.
  __m128 offset[3];
  for (int j = 0; j < 3; ++j) {
    const __m128 e = _mm_load_ps(offsetDraw[j]);
    offset[j] = _mm_div_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, e), _mm_set1_ps(settings.moveFrom[j])),
                                      _mm_mul_ps(e, _mm_set1_ps(settings.moveTo[j]))),
                           sc);
  }
  alignas(16) float pos[3][4];
  for (int j = 0; j < 3; ++j) {
    __m128 moved = _mm_add_ps(_mm_mul_ps(offset[0], placed.m[0][j]), _mm_mul_ps(offset[1], placed.m[1][j]));
    moved = _mm_add_ps(moved, _mm_mul_ps(offset[2], placed.m[2][j]));
    placed.m[3][j] = _mm_add_ps(_mm_load_ps(position[j]), moved);
    _mm_store_ps(pos[j], placed.m[3][j]);
  }
  const MatrixLanes tm = Multiply(Broadcast(frame.startOrientation), placed);

  alignas(16) float out[4][3][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) _mm_store_ps(out[i][j], tm.m[i][j]);
  }
  for (int l = 0; l < count; ++l) {
    r_tm[l] = Matrix3(Point3(out[0][0][l], out[0][1][l], out[0][2][l]), Point3(out[1][0][l], out[1][1][l], out[1][2][l]),
                      Point3(out[2][0][l], out[2][1][l], out[2][2][l]), Point3(out[3][0][l], out[3][1][l], out[3][2][l]),
                      flags[l]);
    r_pos[l] = Point3(pos[0][l], pos[1][l], pos[2][l]);
  }
}

}  // namespace placement_detail
