#include "renderer/image.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "renderer/png_write.h"

namespace VUtils {

unsigned char ToSrgb8(float linear) {
  if (!(linear > 0.f)) return 0;
  if (linear >= 1.f) return 255;
  const float s = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.f / 2.4f) - 0.055f;
  return static_cast<unsigned char>(std::lround(s * 255.f));
}

// Made from the least float that ToSrgb8 takes to each byte: the sRGB curve's
// inverse at the middle between two bytes puts it within a few floats, and a
// walk from there finds it. The table's equality with ToSrgb8 rests on ToSrgb8
// never falling as its value grows, which the table's test checks float by float.
Srgb8Table::Srgb8Table() {
  float least[256] = {};
  for (int byte = 1; byte < 256; ++byte) {
    const double middle = (byte - 0.5) / 255.0;
    const double linear = middle <= 0.04045 ? middle / 12.92 : std::pow((middle + 0.055) / 1.055, 2.4);
    float f = static_cast<float>(linear);
    while (f > 0.f && ToSrgb8(std::nextafter(f, 0.f)) >= byte) f = std::nextafter(f, 0.f);
    while (ToSrgb8(f) < byte) f = std::nextafter(f, 2.f);
    least[byte] = f;
  }
  int byte = 0;
  for (int i = 0; i < kBuckets; ++i) {
    const float start = float(i) / kBuckets, end = float(i + 1) / kBuckets;
    while (byte < 255 && least[byte + 1] <= start) ++byte;
    first[i] = static_cast<unsigned char>(byte);
    rise[i] = byte < 255 && least[byte + 1] < end ? least[byte + 1] : 2.f;
  }
}

const Srgb8Table& Srgb8Table::Shared() {
  static const Srgb8Table table;
  return table;
}

ImageWriteResult WritePng(const std::string& path, const Image& image, const std::vector<ImageText>& text) {
  if (image.pixels.size() != PixelCount(image.width, image.height)) {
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
  if (image.rgb.size() != PixelCount(image.width, image.height) * 3) {
    return {std::make_error_code(std::errc::invalid_argument)};
  }
  const size_t rowBytes = size_t(image.width) * 3;
  PngRows rows{image.width, image.height,
               [&](int first, int, unsigned char*) { return image.rgb.data() + size_t(first) * rowBytes; }};
  return WritePngRows(path, rows, text);
}

}  // namespace VUtils
