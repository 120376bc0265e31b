#include "renderer/tone_map.h"

#include <algorithm>
#include <cmath>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "renderer/png_write.h"

namespace VUtils {

namespace {

// John Hable's filmic curve: shoulder strength A, linear strength B, linear angle C,
// toe strength D, toe numerator E and denominator F; white is the linear value that
// reaches display white, and the input is doubled first (the curve's own exposure
// bias) so that mid greys land in its straight part.
constexpr float kA = 0.15f, kB = 0.50f, kC = 0.10f, kD = 0.20f, kE = 0.02f, kF = 0.30f;
constexpr float kWhite = 11.2f, kBias = 2.f;

constexpr float Hable(float x) {
  return (x * (kA * x + kC * kB) + kD * kE) / (x * (kA * x + kB) + kD * kF) - kE / kF;
}
constexpr float kWhiteScale = 1.f / Hable(kWhite);

}  // namespace

float FilmicCurve(float linear) {
  if (!(linear > 0.f)) return 0.f;  // NaN and negatives are black
  // Plain comparisons where std::fmin would call the library: no NaN reaches them.
  const float x = linear < 1e6f ? linear : 1e6f;
  const float display = Hable(kBias * x) * kWhiteScale;
  return display < 1.f ? display : 1.f;
}

Color DisplayColor(const Color& linear, float exposureEv) {
  const float scale = std::exp2(exposureEv);
  return Color(FilmicCurve(linear.r * scale), FilmicCurve(linear.g * scale), FilmicCurve(linear.b * scale));
}

Image DisplayImage(const Image& linear, float exposureEv) {
  Image shown(linear.width, linear.height);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, linear.pixels.size(), 16384), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) shown.pixels[i] = DisplayColor(linear.pixels[i], exposureEv);
  });
  return shown;
}

ImageWriteResult WriteDisplayedPng(const std::string& path, const Image& linear, float exposureEv,
                                   const std::vector<ImageText>& text) {
  if (linear.pixels.size() != size_t(std::max(linear.width, 0)) * size_t(std::max(linear.height, 0))) {
    return {std::make_error_code(std::errc::invalid_argument)};
  }
  const float scale = std::exp2(exposureEv);
  const Srgb8Table& toSrgb8 = Srgb8Table::Shared();
  PngRows rows{linear.width, linear.height, [&](int first, int count, unsigned char* scratch) {
                 const Color* pixel = &linear.pixels[size_t(first) * linear.width];
                 for (size_t i = 0; i < size_t(count) * linear.width; ++i, ++pixel) {
                   scratch[3 * i] = toSrgb8(FilmicCurve(pixel->r * scale));
                   scratch[3 * i + 1] = toSrgb8(FilmicCurve(pixel->g * scale));
                   scratch[3 * i + 2] = toSrgb8(FilmicCurve(pixel->b * scale));
                 }
                 return static_cast<const unsigned char*>(scratch);
               }};
  return WritePngRows(path, rows, text);
}

}  // namespace VUtils
