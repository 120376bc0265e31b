// Whether the packet code runs sixteen lanes at once. It does where the processor
// has sixteen-wide vectors, unless turned off; the four-wide code is used otherwise
// and finds the same hits (the tests run both on machines that have both).
#pragma once

#include <immintrin.h>

namespace VUtils {

bool WideVectorsEnabled();
// Turning them on takes effect only where the processor has them.
void SetWideVectorsEnabled(bool enabled);

// 1 / d for sixteen lanes, with a large value of d's sign where d is 0, so that box
// tests stay finite. Only for code compiled for sixteen-wide vectors.
__attribute__((target("avx512f"))) inline __m512 SafeReciprocal16(__m512 d) {
  const __mmask16 zero = _mm512_cmp_ps_mask(d, _mm512_setzero_ps(), _CMP_EQ_OQ);
  const __m512 big = _mm512_castsi512_ps(_mm512_or_si512(
      _mm512_and_si512(_mm512_castps_si512(d), _mm512_set1_epi32(int(0x80000000u))),
      _mm512_castps_si512(_mm512_set1_ps(1e30f))));
  return _mm512_mask_blend_ps(zero, _mm512_div_ps(_mm512_set1_ps(1.f), d), big);
}

}  // namespace VUtils
