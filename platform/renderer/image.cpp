#include "renderer/image.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <png.h>

#include "win/atomic_file.h"

namespace VUtils {

unsigned char ToSrgb8(float linear) {
  if (!(linear > 0.f)) return 0;
  if (linear >= 1.f) return 255;
  const float s = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.f / 2.4f) - 0.055f;
  return static_cast<unsigned char>(std::lround(s * 255.f));
}

namespace {

bool WritePngFile(FILE* file, const Image& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<unsigned char> row(size_t(image.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Color& c = image.at(x, y);
      row[3 * x] = ToSrgb8(c.r);
      row[3 * x + 1] = ToSrgb8(c.g);
      row[3 * x + 2] = ToSrgb8(c.b);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  AtomicFile output(path);
  FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = WritePngFile(file, image);
  const bool closed = std::fclose(file) == 0;
  return written && closed && output.commit();
}

}  // namespace VUtils
