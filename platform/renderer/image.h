// Image: linear RGB pixels, row by row from the top, and its PNG file (8-bit sRGB).
// A traced image also carries, per pixel, what its nearest sample hit: the depth and
// the instance, for outputs that keep them (EXR).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "host/point3.h"

namespace VUtils {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Color> pixels;
  // Filled by the tracer, else empty. depth: distance of the hit from the camera
  // along its view axis, the nearest of the pixel's samples; kNoDepth where every
  // sample saw the sky. instanceIds: at that nearest hit, 1 + the identifier under
  // which the hit instance of a render object was registered, 0 where it is no such
  // instance (a plain mesh, the sky).
  std::vector<float> depth;
  std::vector<uint32_t> instanceIds;
  static constexpr float kNoDepth = std::numeric_limits<float>::infinity();

  Image() = default;
  Image(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}
  Color& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  const Color& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The pixels of an image of width x height: 0 where either is not positive. A
// writer refuses an image whose arrays do not hold this many.
inline size_t PixelCount(int width, int height) { return width > 0 && height > 0 ? size_t(width) * size_t(height) : 0; }

// 8-bit sRGB value of a linear channel, clamped to [0, 1].
unsigned char ToSrgb8(float linear);

// ToSrgb8 by table, for whole images: the same byte for every float, without the
// power function. The table is made on first use and then only read.
class Srgb8Table {
 public:
  static const Srgb8Table& Shared();
  unsigned char operator()(float linear) const {
    if (!(linear > 0.f)) return 0;
    if (linear >= 1.f) return 255;
    const int bucket = static_cast<int>(linear * kBuckets);  // exact: a power of two
    return static_cast<unsigned char>(first[bucket] + (linear >= rise[bucket] ? 1 : 0));
  }

 private:
  // Buckets this narrow hold at most one step of ToSrgb8: its steepest slope, at
  // the foot of the curve, is 255 * 12.92 per unit, less than one step a bucket.
  static constexpr int kBuckets = 4096;
  Srgb8Table();
  unsigned char first[kBuckets];  // ToSrgb8 at the bucket's start
  float rise[kBuckets];           // the least value of the bucket with one more, or 2 where none is
};

// The pixels of a PNG file: 3 bytes of 8-bit sRGB per pixel, rows from the top.
struct Srgb8Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// A named text kept in an image file (a PNG text chunk, an EXR string attribute).
struct ImageText {
  std::string key, value;
};

struct ImageWriteResult {
  std::error_code error;  // why the file could not be written: the system's own error
  bool ok() const { return !error; }
};

// Writes the image as PNG through an AtomicFile, so a failed write leaves neither a
// damaged file nor a temporary behind. It prints nothing: a failure is only returned.
[[nodiscard]] ImageWriteResult WritePng(const std::string& path, const Image& image,
                                        const std::vector<ImageText>& text = {});
[[nodiscard]] ImageWriteResult WritePng(const std::string& path, const Srgb8Image& image,
                                        const std::vector<ImageText>& text = {});

struct PngFile {
  Srgb8Image pixels;
  std::vector<ImageText> text;
  std::string error;  // empty when the file was read; else why not
};
// Reads a PNG file as 8-bit sRGB (other layouts are converted), with its texts.
PngFile ReadPng(const std::string& path);

}  // namespace VUtils
