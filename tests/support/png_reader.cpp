#include "support/png_reader.h"

#include <png.h>

bool ReadPng(const std::string& path, Png& r_png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  r_png.rgb.resize(PNG_IMAGE_SIZE(image));
  r_png.width = image.width;
  r_png.height = image.height;
  return png_image_finish_read(&image, nullptr, r_png.rgb.data(), 0, nullptr) != 0;
}
