#include "png_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <emmintrin.h>

namespace VUtils {

namespace {

constexpr size_t kPixel = 3;
constexpr int kFilterTypes = 5;  // none, sub, up, average, Paeth

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// What a filter type predicts of a byte from the byte a pixel to its left, the byte
// above and the byte above that one.
int Predicted(int type, int a, int b, int c) {
  switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: return Paeth(a, b, c);
    default: return 0;
  }
}

// Sixteen bytes of the row at once, from byte 3 on (so that a and c lie in the rows).
struct Neighbours16 {
  __m128i x, a, b, c;
};
Neighbours16 Load16(const unsigned char* row, const unsigned char* above, size_t i) {
  auto load = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  return {load(row + i), load(row + i - kPixel), load(above + i), load(above + i - kPixel)};
}

// Paeth's prediction of sixteen bytes, in 16-bit lanes: the neighbour nearest to
// a + b - c, a before b before c on ties.
__m128i Paeth16(const Neighbours16& n) {
  const __m128i zero = _mm_setzero_si128();
  auto paethHalf = [](__m128i a, __m128i b, __m128i c) {
    auto abs16 = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
    return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
  };
  const __m128i low =
      paethHalf(_mm_unpacklo_epi8(n.a, zero), _mm_unpacklo_epi8(n.b, zero), _mm_unpacklo_epi8(n.c, zero));
  const __m128i high =
      paethHalf(_mm_unpackhi_epi8(n.a, zero), _mm_unpackhi_epi8(n.b, zero), _mm_unpackhi_epi8(n.c, zero));
  return _mm_packus_epi16(low, high);
}

// The filtered bytes of one type: the byte less its prediction, modulo 256.
__m128i Filtered16(int type, const Neighbours16& n) {
  switch (type) {
    case 1: return _mm_sub_epi8(n.x, n.a);
    case 2: return _mm_sub_epi8(n.x, n.b);
    case 3: {
      // (a + b) / 2 rounded down: the rounded-up average less the bit it added.
      const __m128i down = _mm_and_si128(_mm_xor_si128(n.a, n.b), _mm_set1_epi8(1));
      return _mm_sub_epi8(n.x, _mm_sub_epi8(_mm_avg_epu8(n.a, n.b), down));
    }
    case 4: return _mm_sub_epi8(n.x, Paeth16(n));
    default: return n.x;
  }
}

// The sum of the bytes read as signed numbers, without their signs, in two lanes.
__m128i SignlessSum16(__m128i v) {
  const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
  return _mm_sad_epu8(magnitude, _mm_setzero_si128());
}

}  // namespace

void FilterRow(const unsigned char* row, const unsigned char* above, size_t bytes, unsigned char* r_out) {
  auto neighbours = [&](size_t i, int& a, int& b, int& c) {
    a = i >= kPixel ? row[i - kPixel] : 0;
    b = above[i];
    c = i >= kPixel ? above[i - kPixel] : 0;
  };
  const size_t vectorEnd = bytes >= kPixel + 16 ? kPixel + (bytes - kPixel) / 16 * 16 : 0;
  uint64_t sums[kFilterTypes] = {};
  auto addScalar = [&](size_t i) {
    int a, b, c;
    neighbours(i, a, b, c);
    for (int type = 0; type < kFilterTypes; ++type) {
      sums[type] += uint64_t(std::abs(int(static_cast<signed char>(row[i] - Predicted(type, a, b, c)))));
    }
  };
  for (size_t i = 0; i < std::min(bytes, kPixel); ++i) addScalar(i);
  __m128i vectorSums[kFilterTypes];
  for (__m128i& s : vectorSums) s = _mm_setzero_si128();
  for (size_t i = kPixel; i < vectorEnd; i += 16) {
    const Neighbours16 n = Load16(row, above, i);
    for (int type = 0; type < kFilterTypes; ++type) {
      vectorSums[type] = _mm_add_epi64(vectorSums[type], SignlessSum16(Filtered16(type, n)));
    }
  }
  for (size_t i = std::max(kPixel, vectorEnd); i < bytes; ++i) addScalar(i);
  int best = 0;
  for (int type = 0; type < kFilterTypes; ++type) {
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), vectorSums[type]);
    sums[type] += lanes[0] + lanes[1];
    if (sums[type] < sums[best]) best = type;
  }

  r_out[0] = static_cast<unsigned char>(best);
  unsigned char* out = r_out + 1;
  auto putScalar = [&](size_t i) {
    int a, b, c;
    neighbours(i, a, b, c);
    out[i] = static_cast<unsigned char>(row[i] - Predicted(best, a, b, c));
  };
  for (size_t i = 0; i < std::min(bytes, kPixel); ++i) putScalar(i);
  for (size_t i = kPixel; i < vectorEnd; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Filtered16(best, Load16(row, above, i)));
  }
  for (size_t i = std::max(kPixel, vectorEnd); i < bytes; ++i) putScalar(i);
}

}  // namespace VUtils
