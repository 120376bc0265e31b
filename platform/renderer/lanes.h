// Lane types of the packet code: a register of floats, one per ray, with what the
// slab tests need (arithmetic, min, max, a compare to a bit mask, a reciprocal that
// stays finite). The packet traversal is written once over them (packet_traversal.h);
// Lanes4 is SSE, which every processor here has. Lanes16 is sixteen-wide and exists
// only in code compiled for AVX-512 (packet_traversal_avx512.cpp).
#pragma once

#include <cmath>
#include <cstdint>

#include <immintrin.h>

namespace VUtils {

struct Lanes4 {
  static constexpr int kWidth = 4;
  __m128 v;

  static Lanes4 Load(const float* p) { return {_mm_load_ps(p)}; }
  static Lanes4 Broadcast(float f) { return {_mm_set1_ps(f)}; }
  void store(float* p) const { _mm_store_ps(p, v); }
};

inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes4 operator*(Lanes4 a, Lanes4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Lanes4 operator/(Lanes4 a, Lanes4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline Lanes4 Min(Lanes4 a, Lanes4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline Lanes4 Max(Lanes4 a, Lanes4 b) { return {_mm_max_ps(a.v, b.v)}; }
// Bit i set where lane i of a <= lane i of b (false for NaN).
inline uint32_t LessEqualMask(Lanes4 a, Lanes4 b) { return uint32_t(_mm_movemask_ps(_mm_cmple_ps(a.v, b.v))); }
// 1 / d, with a large value of d's sign where d is 0, so that box tests stay finite.
inline Lanes4 SafeReciprocal(Lanes4 d) {
  const __m128 zero = _mm_cmpeq_ps(d.v, _mm_setzero_ps());
  const __m128 big = _mm_or_ps(_mm_and_ps(d.v, _mm_set1_ps(-0.f)), _mm_set1_ps(1e30f));
  return {_mm_or_ps(_mm_and_ps(zero, big), _mm_andnot_ps(zero, _mm_div_ps(_mm_set1_ps(1.f), d.v)))};
}
// The least of the lanes whose bit is set in mask; infinity when there is none.
inline float MinOfLanes(Lanes4 a, uint32_t mask) {
  alignas(16) float f[4];
  a.store(f);
  float m = INFINITY;
  for (int i = 0; i < 4; ++i) {
    if ((mask & (1u << i)) && f[i] < m) m = f[i];
  }
  return m;
}

#ifdef __AVX512F__
struct Lanes16 {
  static constexpr int kWidth = 16;
  __m512 v;

  static Lanes16 Load(const float* p) { return {_mm512_load_ps(p)}; }
  static Lanes16 Broadcast(float f) { return {_mm512_set1_ps(f)}; }
  void store(float* p) const { _mm512_store_ps(p, v); }
};

inline Lanes16 operator+(Lanes16 a, Lanes16 b) { return {_mm512_add_ps(a.v, b.v)}; }
inline Lanes16 operator-(Lanes16 a, Lanes16 b) { return {_mm512_sub_ps(a.v, b.v)}; }
inline Lanes16 operator*(Lanes16 a, Lanes16 b) { return {_mm512_mul_ps(a.v, b.v)}; }
inline Lanes16 operator/(Lanes16 a, Lanes16 b) { return {_mm512_div_ps(a.v, b.v)}; }
inline Lanes16 Min(Lanes16 a, Lanes16 b) { return {_mm512_min_ps(a.v, b.v)}; }
inline Lanes16 Max(Lanes16 a, Lanes16 b) { return {_mm512_max_ps(a.v, b.v)}; }
inline uint32_t LessEqualMask(Lanes16 a, Lanes16 b) { return uint32_t(_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ)); }
inline Lanes16 SafeReciprocal(Lanes16 d) {
  const __mmask16 zero = _mm512_cmp_ps_mask(d.v, _mm512_setzero_ps(), _CMP_EQ_OQ);
  const __m512 big = _mm512_castsi512_ps(
      _mm512_or_si512(_mm512_and_si512(_mm512_castps_si512(d.v), _mm512_set1_epi32(int(0x80000000u))),
                      _mm512_castps_si512(_mm512_set1_ps(1e30f))));
  return {_mm512_mask_blend_ps(zero, _mm512_div_ps(_mm512_set1_ps(1.f), d.v), big)};
}
inline float MinOfLanes(Lanes16 a, uint32_t mask) { return _mm512_mask_reduce_min_ps(__mmask16(mask), a.v); }
#endif

}  // namespace VUtils
