#include "renderer/tone_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "renderer/lanes.h"
#include "renderer/png_write.h"

namespace VUtils {

namespace {

// John Hable's filmic curve: shoulder strength A, linear strength B, linear angle C,
// toe strength D, toe numerator E and denominator F; white is the linear value that
// reaches display white, and the input is doubled first (the curve's own exposure
// bias) so that mid greys land in its straight part.
constexpr float kA = 0.15f, kB = 0.50f, kC = 0.10f, kD = 0.20f, kE = 0.02f, kF = 0.30f;
constexpr float kWhite = 11.2f, kBias = 2.f;

// The curve is written once over floats and over four lanes of them (Lanes4), with
// the same operations in the same order, so that both give the same bits.
inline float Min(float a, float b) { return a < b ? a : b; }  // as a lane's minimum
template <class T>
constexpr T Constant(float f) {
  if constexpr (std::is_same_v<T, float>) {
    return f;
  } else {
    return T::Broadcast(f);
  }
}

template <class T>
constexpr T Hable(T x) {
  auto k = [](float f) { return Constant<T>(f); };
  return (x * (k(kA) * x + k(kC * kB)) + k(kD * kE)) / (x * (k(kA) * x + k(kB)) + k(kD * kF)) - k(kE / kF);
}
constexpr float kWhiteScale = 1.f / Hable(kWhite);

// The curve of a value above 0.
template <class T>
T CurveOfPositive(T linear) {
  auto k = [](float f) { return Constant<T>(f); };
  return Min(Hable(k(kBias) * Min(linear, k(1e6f))) * k(kWhiteScale), k(1.f));
}

// FilmicCurve of four values at once.
Lanes4 FilmicCurve4(Lanes4 linear) {
  const __m128 positive = _mm_cmpgt_ps(linear.v, _mm_setzero_ps());  // false for NaN
  return {_mm_and_ps(positive, CurveOfPositive(linear).v)};
}

// The 8-bit sRGB bytes of pixels as shown: FilmicCurve of every channel times
// scale, four channels at once, then ToSrgb8 by table.
void DisplaySrgb8(const Color* pixels, size_t count, float scale, unsigned char* r_rgb) {
  static_assert(sizeof(Color) == 3 * sizeof(float), "a row of colours is a row of floats");
  const Srgb8Table& toSrgb8 = Srgb8Table::Shared();
  constexpr size_t kChunk = 256;  // pixels
  alignas(16) float values[3 * kChunk];
  for (size_t done = 0; done < count; done += kChunk) {
    const size_t floats = 3 * std::min(kChunk, count - done);
    std::memcpy(values, pixels + done, floats * sizeof(float));
    size_t i = 0;
    for (; i + 4 <= floats; i += 4) {
      FilmicCurve4(Lanes4::Load(values + i) * Lanes4::Broadcast(scale)).store(values + i);
    }
    for (; i < floats; ++i) values[i] = FilmicCurve(values[i] * scale);
    for (i = 0; i < floats; ++i) r_rgb[3 * done + i] = toSrgb8(values[i]);
  }
}

}  // namespace

float FilmicCurve(float linear) {
  return linear > 0.f ? CurveOfPositive(linear) : 0.f;  // NaN and negatives are black
}

Color DisplayColor(const Color& linear, float exposureEv) {
  const float scale = std::exp2(exposureEv);
  return Color(FilmicCurve(linear.r * scale), FilmicCurve(linear.g * scale), FilmicCurve(linear.b * scale));
}

ImageWriteResult WriteDisplayedPng(const std::string& path, const Image& linear, float exposureEv,
                                   const std::vector<ImageText>& text) {
  if (linear.pixels.size() != PixelCount(linear.width, linear.height)) {
    return {std::make_error_code(std::errc::invalid_argument)};
  }
  const float scale = std::exp2(exposureEv);
  PngRows rows{linear.width, linear.height, [&](int first, int count, unsigned char* scratch) {
                 DisplaySrgb8(&linear.pixels[size_t(first) * linear.width], size_t(count) * linear.width, scale,
                              scratch);
                 return static_cast<const unsigned char*>(scratch);
               }};
  return WritePngRows(path, rows, text);
}

}  // namespace VUtils
