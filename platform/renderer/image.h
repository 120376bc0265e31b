// Image: linear RGB pixels, row by row from the top, and its PNG file (8-bit sRGB).
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "host/point3.h"

namespace VUtils {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Color> pixels;

  Image() = default;
  Image(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}
  Color& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  const Color& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// 8-bit sRGB value of a linear channel, clamped to [0, 1].
unsigned char ToSrgb8(float linear);
struct ImageWriteResult {
  std::error_code error;  // why the file could not be written: the system's own error
  bool ok() const { return !error; }
};

// Writes the image as PNG through an AtomicFile, so a failed write leaves neither a
// damaged file nor a temporary behind. It prints nothing: a failure is only returned.
[[nodiscard]] ImageWriteResult WritePng(const std::string& path, const Image& image);

}  // namespace VUtils
