#include "support/png_reader.h"

#include "renderer/image.h"

bool ReadPng(const std::string& path, Png& r_png) {
  VUtils::PngFile file = VUtils::ReadPng(path);
  if (!file.error.empty()) return false;
  r_png.width = static_cast<unsigned>(file.pixels.width);
  r_png.height = static_cast<unsigned>(file.pixels.height);
  r_png.rgb = std::move(file.pixels.rgb);
  return true;
}
