#include "renderer/image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "renderer/png_write.h"

namespace VUtils {

unsigned char ToSrgb8(float linear) {
  if (!(linear > 0.f)) return 0;
  if (linear >= 1.f) return 255;
  const float s = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.f / 2.4f) - 0.055f;
  return static_cast<unsigned char>(std::lround(s * 255.f));
}

Srgb8Table::Srgb8Table() {
  for (int i = 0; i < kBuckets; ++i) {
    const float start = float(i) / kBuckets, end = std::nextafter(float(i + 1) / kBuckets, 0.f);
    first[i] = ToSrgb8(start);
    rise[i] = 2.f;
    if (ToSrgb8(end) == first[i]) continue;
    // The step between two floats of the bucket, found on their bit patterns
    // (which order positive floats as their values).
    uint32_t below = std::bit_cast<uint32_t>(start), above = std::bit_cast<uint32_t>(end);
    while (above - below > 1) {
      const uint32_t middle = below + (above - below) / 2;
      (ToSrgb8(std::bit_cast<float>(middle)) == first[i] ? below : above) = middle;
    }
    rise[i] = std::bit_cast<float>(above);
  }
}

const Srgb8Table& Srgb8Table::Shared() {
  static const Srgb8Table table;
  return table;
}

Srgb8Image ToSrgb8(const Image& image) {
  Srgb8Image srgb{image.width, image.height, std::vector<unsigned char>(image.pixels.size() * 3)};
  const Srgb8Table& toSrgb8 = Srgb8Table::Shared();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, image.pixels.size(), 16384),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) {
                        srgb.rgb[3 * i] = toSrgb8(image.pixels[i].r);
                        srgb.rgb[3 * i + 1] = toSrgb8(image.pixels[i].g);
                        srgb.rgb[3 * i + 2] = toSrgb8(image.pixels[i].b);
                      }
                    });
  return srgb;
}

ImageWriteResult WritePng(const std::string& path, const Image& image, const std::vector<ImageText>& text) {
  if (image.pixels.size() != size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0))) {
    return {std::make_error_code(std::errc::invalid_argument)};
  }
  const Srgb8Table& toSrgb8 = Srgb8Table::Shared();
  PngRows rows{image.width, image.height, [&](int first, int count, unsigned char* scratch) {
                 const Color* pixel = &image.pixels[size_t(first) * image.width];
                 for (size_t i = 0; i < size_t(count) * image.width; ++i, ++pixel) {
                   scratch[3 * i] = toSrgb8(pixel->r);
                   scratch[3 * i + 1] = toSrgb8(pixel->g);
                   scratch[3 * i + 2] = toSrgb8(pixel->b);
                 }
                 return static_cast<const unsigned char*>(scratch);
               }};
  return WritePngRows(path, rows, text);
}

ImageWriteResult WritePng(const std::string& path, const Srgb8Image& image, const std::vector<ImageText>& text) {
  if (image.rgb.size() != size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0)) * 3) {
    return {std::make_error_code(std::errc::invalid_argument)};
  }
  const size_t rowBytes = size_t(image.width) * 3;
  PngRows rows{image.width, image.height,
               [&](int first, int, unsigned char*) { return image.rgb.data() + size_t(first) * rowBytes; }};
  return WritePngRows(path, rows, text);
}

}  // namespace VUtils
