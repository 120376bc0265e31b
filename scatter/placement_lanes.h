// PlaceCandidate for four candidates at once, one in each lane of the processor's
// four-wide float vectors. Every lane makes the same operations in the same order as
// PlaceCandidate and the host's matrix operations (no operation is left out for a 0
// or a 1, which could change the sign of a zero), so each lane's transform and
// position are PlaceCandidate's bit for bit; only the draws and the rotation's sine
// and cosine are made one candidate at a time.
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
inline __m128 Choose(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
inline MatrixLanes Select(__m128 mask, const MatrixLanes& a, const MatrixLanes& b) {
  MatrixLanes r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = Choose(mask, a.m[i][j], b.m[i][j]);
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

// Lanes 0 to count - 1 of m as matrices, lane l's with flags[l].
inline void Unpack(const MatrixLanes& m, const DWORD* flags, int count, Matrix3* r) {
  alignas(16) float out[4][3][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) _mm_store_ps(out[i][j], m.m[i][j]);
  }
  for (int l = 0; l < count; ++l) {
    r[l] = Matrix3(Point3(out[0][0][l], out[0][1][l], out[0][2][l]), Point3(out[1][0][l], out[1][1][l], out[1][2][l]),
                   Point3(out[2][0][l], out[2][1][l], out[2][2][l]), Point3(out[3][0][l], out[3][1][l], out[3][2][l]),
                   flags[l]);
  }
}

// The flags of a * b, as Matrix3's product gives them.
inline DWORD ProductFlags(DWORD a, DWORD b) { return a & b & MAT_IDENT; }

// Four points or vectors, as Point3's operations make them.
struct PointLanes {
  __m128 x, y, z;
};

inline PointLanes Cross(const PointLanes& a, const PointLanes& b) {
  return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)), _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
          _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}
inline __m128 Dot(const PointLanes& a, const PointLanes& b) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}
inline __m128 LengthOf(const PointLanes& a) { return _mm_sqrt_ps(Dot(a, a)); }
// Point3::Normalize: a vector of length 0 stays as it is.
inline PointLanes Normalized(const PointLanes& a) {
  const __m128 l = LengthOf(a), keep = _mm_cmpeq_ps(l, _mm_setzero_ps());
  return {Choose(keep, a.x, _mm_div_ps(a.x, l)), Choose(keep, a.y, _mm_div_ps(a.y, l)),
          Choose(keep, a.z, _mm_div_ps(a.z, l))};
}
inline PointLanes Row(const MatrixLanes& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
inline void SetRow(MatrixLanes& m, int i, const PointLanes& p) { m.m[i][0] = p.x, m.m[i][1] = p.y, m.m[i][2] = p.z; }

// Matrix3::Invert in each lane: a singular lane is left as it is.
inline MatrixLanes Inverted(const MatrixLanes& m) {
  const PointLanes m0 = Row(m, 0), m1 = Row(m, 1), m2 = Row(m, 2), m3 = Row(m, 3);
  const PointLanes c0 = Cross(m1, m2);
  const __m128 det = Dot(m0, c0);
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.f), det);
  const PointLanes c1 = Cross(m2, m0), c2 = Cross(m0, m1);
  MatrixLanes r;
  SetRow(r, 0, {_mm_mul_ps(c0.x, inv), _mm_mul_ps(c1.x, inv), _mm_mul_ps(c2.x, inv)});
  SetRow(r, 1, {_mm_mul_ps(c0.y, inv), _mm_mul_ps(c1.y, inv), _mm_mul_ps(c2.y, inv)});
  SetRow(r, 2, {_mm_mul_ps(c0.z, inv), _mm_mul_ps(c1.z, inv), _mm_mul_ps(c2.z, inv)});
  const __m128 sign = _mm_set1_ps(-0.f);
  for (int j = 0; j < 3; ++j) {
    __m128 moved = _mm_add_ps(_mm_mul_ps(m3.x, r.m[0][j]), _mm_mul_ps(m3.y, r.m[1][j]));
    moved = _mm_add_ps(moved, _mm_mul_ps(m3.z, r.m[2][j]));
    r.m[3][j] = _mm_xor_ps(moved, sign);
  }
  return Select(_mm_cmpeq_ps(det, _mm_setzero_ps()), m, r);
}

// Matrix3::ValidateFlags of rows (r0, r1, r2, no translation), lane by lane.
inline void FlagsOfRows(const PointLanes& r0, const PointLanes& r1, const PointLanes& r2, DWORD (&r_flags)[4]) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
  const __m128 diagonal = _mm_and_ps(
      _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(r0.y, zero), _mm_cmpeq_ps(r0.z, zero)),
                 _mm_and_ps(_mm_cmpeq_ps(r1.x, zero), _mm_cmpeq_ps(r1.z, zero))),
      _mm_and_ps(_mm_cmpeq_ps(r2.x, zero), _mm_cmpeq_ps(r2.y, zero)));
  const __m128 unit = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(r0.x, one), _mm_cmpeq_ps(r1.y, one)), _mm_cmpeq_ps(r2.z, one));
  const int diagonalLanes = _mm_movemask_ps(diagonal), unitLanes = _mm_movemask_ps(_mm_and_ps(diagonal, unit));
  for (int l = 0; l < 4; ++l) {
    r_flags[l] = POS_IDENT | ((diagonalLanes >> l & 1) ? ROT_IDENT : 0) | ((unitLanes >> l & 1) ? SCL_IDENT : 0);
  }
}

// AlignmentOf in each lane: the alignment of Z onto v and its inverse, and their flags.
struct AlignmentLanes {
  MatrixLanes align, inverse;
  DWORD flags[4];
};

// The fixed alignments on the Z axis, each lane's by its sign (down where set).
inline AlignmentLanes OnAxisLanes(__m128 down) {
  static const MatrixLanes kUpAlign = Broadcast(OnAxisAlignment(false).align),
                           kUpInverse = Broadcast(OnAxisAlignment(false).inverse),
                           kDownAlign = Broadcast(OnAxisAlignment(true).align),
                           kDownInverse = Broadcast(OnAxisAlignment(true).inverse);
  AlignmentLanes r;
  r.align = Select(down, kDownAlign, kUpAlign);
  r.inverse = Select(down, kDownInverse, kUpInverse);
  const int downLanes = _mm_movemask_ps(down);
  for (int l = 0; l < 4; ++l) r.flags[l] = OnAxisAlignment((downLanes >> l & 1) != 0).align.flags;
  return r;
}

// AlignZToVector's steps, then Inverse, lane by lane; a lane on the axis, or so close
// to it that its side vector has no length, takes OnAxisLanes'.
inline AlignmentLanes AlignLanes(const PointLanes& v) {
  const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.f);
  const __m128 onAxis = _mm_and_ps(_mm_cmpeq_ps(v.x, zero), _mm_cmpeq_ps(v.y, zero));
  const PointLanes n = Normalized(v);
  const PointLanes side = {_mm_xor_ps(n.y, sign), n.x, zero};
  const __m128 noSide = _mm_cmpeq_ps(LengthOf(side), zero);
  const PointLanes t = Normalized(side);
  const PointLanes c = Cross(n, t);
  const PointLanes u = Normalized({_mm_xor_ps(t.y, sign), t.x, zero});
  // A takes (t, u, z) to the axes, B takes the axes to (t, c, n).
  MatrixLanes a, b;
  SetRow(a, 0, t), SetRow(a, 1, u), SetRow(a, 2, {zero, zero, _mm_set1_ps(1.f)}), SetRow(a, 3, {zero, zero, zero});
  SetRow(b, 0, t), SetRow(b, 1, c), SetRow(b, 2, n), SetRow(b, 3, {zero, zero, zero});
  DWORD aFlags[4], bFlags[4];
  FlagsOfRows(t, u, {zero, zero, _mm_set1_ps(1.f)}, aFlags);
  FlagsOfRows(t, c, n, bFlags);
  AlignmentLanes r;
  r.align = Multiply(Inverted(a), b);
  r.inverse = Inverted(r.align);
  for (int l = 0; l < 4; ++l) r.flags[l] = ProductFlags(aFlags[l], bFlags[l]);
  // On the axis AlignZToVector looks at v's sign, near it at n's: the same sign.
  const __m128 axisLike = _mm_or_ps(onAxis, noSide);
  if (_mm_movemask_ps(axisLike) != 0) {
    const AlignmentLanes axis = OnAxisLanes(_mm_cmplt_ps(Choose(onAxis, v.z, n.z), zero));
    r.align = Select(axisLike, axis.align, r.align);
    r.inverse = Select(axisLike, axis.inverse, r.inverse);
    const int axisLanes = _mm_movemask_ps(axisLike);
    for (int l = 0; l < 4; ++l) {
      if (axisLanes >> l & 1) r.flags[l] = axis.flags[l];
    }
  }
  return r;
}

// PlaceCandidate for lanes[0] to lanes[count - 1] (count 1 to 4): r_tm[l] and r_pos[l]
// as it makes them for lane l, whose generator it advances by the same six draws.
inline void PlaceCandidates(const PlacementSettings& settings, const CandidateFrame& frame,
                            const CandidateLane* lanes, int count, Matrix3* r_tm, Point3* r_pos) {
  alignas(16) float axis[3][4], offsetDraw[3][4], position[3][4], scale[4], cosine[4], sine[4], negatedSine[4];
  DWORD zFlags[4], tiltFlags[4];
  bool onAxis = true;
  for (int l = 0; l < 4; ++l) {
    const CandidateLane& c = lanes[l < count ? l : 0];  // lanes past count repeat the first
    RandGenerator rng = *c.rng;
    const Point3 v = DrawRotation(rng, frame.rangeXRad, frame.rangeYRad, frame.rangeZRad);
    // RotationFromVector's rotation about Z, the host's own; its alignment is made below.
    const Matrix3 z = RotateZMatrix(Length(v));
    cosine[l] = z.m[0].x;
    sine[l] = z.m[0].y;
    negatedSine[l] = z.m[1].x;
    zFlags[l] = z.flags;
    onAxis = onAxis && v.x == 0.f && v.y == 0.f;
    axis[0][l] = v.x, axis[1][l] = v.y, axis[2][l] = v.z;
    // DrawOffset's draws, its arithmetic made below.
    offsetDraw[2][l] = rng.Rand01();
    offsetDraw[1][l] = rng.Rand01();
    offsetDraw[0][l] = rng.Rand01();
    if (l < count) *c.rng = rng;
    position[0][l] = c.position.x, position[1][l] = c.position.y, position[2][l] = c.position.z;
    scale[l] = c.scale;
    tiltFlags[l] = c.tilt->flags;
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
  const PointLanes v = {_mm_load_ps(axis[0]), _mm_load_ps(axis[1]), _mm_load_ps(axis[2])};
  const AlignmentLanes alignment = onAxis ? OnAxisLanes(_mm_cmplt_ps(v.z, zero)) : AlignLanes(v);
  const MatrixLanes &alignInverse = alignment.inverse, &align = alignment.align;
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

  // The identity's flags become a uniform scale's whatever the scale.
  static const DWORD kScaleFlags = UniformScaleMatrix(1.f).GetIdentFlags();
  DWORD flags[4];
  for (int l = 0; l < count; ++l) {
    const DWORD alignFlags = alignment.flags[l];  // the inverse's are the same
    const DWORD rotationFlags = ProductFlags(ProductFlags(alignFlags, zFlags[l]), alignFlags);
    const DWORD placedFlags = ProductFlags(ProductFlags(rotationFlags, kScaleFlags), tiltFlags[l]) & ~POS_IDENT;
    flags[l] = ProductFlags(frame.startOrientation.flags, placedFlags);
    r_pos[l] = Point3(pos[0][l], pos[1][l], pos[2][l]);
  }
  Unpack(tm, flags, count, r_tm);
}

}  // namespace placement_detail
