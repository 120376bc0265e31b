/*
 * Computes the colours of the checker, gradient, noise and bitmap maps at a shaded point. Each
 * EvalColor asks the ShadeContext for a coordinate, reduces it to a cell, a blend factor or a
 * pixel position, and returns a colour. The bitmap map alone depends on earlier work: LoadMapFiles
 * must have filled its pixels, or EvalColor returns opaque black.
 */
#include "host/std_maps.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

Color Mix(const Color& a, const Color& b, float t) { return a * (1.f - t) + b * t; }

// A value in [0, 1) for a lattice point, from an integer hash.
float LatticeValue(int x, int y, int z) {
  // Negative coordinates become large unsigned numbers and the products wrap, so the hash is
  // defined for every lattice point and repeatable.
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
               static_cast<uint32_t>(z) * 0xCB1AB31Fu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  // The top 24 bits fit a float exactly, so the largest result is 1 - 2^-24 and never rounds up to
  // 1.
  return static_cast<float>(h >> 8) * (1.f / 16777216.f);
}

// The slope is zero at 0 and 1, which hides creases where noise cells meet.
float Smooth(float t) { return t * t * (3.f - 2.f * t); }

float Wrap01(float x) { return x - std::floor(x); }

}  // namespace

AColor CheckerMap::EvalColor(ShadeContext& sc) {
  const Point3 uvw = sc.UVW(channel);
  if (!std::isfinite(uvw.x * tileU) || !std::isfinite(uvw.y * tileV)) return AColor(color1);
  // Floor, not truncation, keeps the pattern regular across zero: u = -0.5 falls in square -1,
  // where truncation would put it in square 0 with u = 0.5.
  const auto iu = static_cast<long long>(std::floor(uvw.x * tileU));
  const auto iv = static_cast<long long>(std::floor(uvw.y * tileV));
  return AColor(((iu + iv) & 1) == 0 ? color1 : color2);
}

AColor GradientMap::EvalColor(ShadeContext& sc) {
  const Point3 uvw = sc.UVW(channel);
  const float t = std::clamp(axis == 0 ? uvw.x : uvw.y, 0.f, 1.f);
  return AColor(Mix(color1, color2, t));
}

float NoiseMap::Noise(const Point3& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return 0.f;
  const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
  const int x = static_cast<int>(fx), y = static_cast<int>(fy), z = static_cast<int>(fz);
  const float tx = Smooth(p.x - fx), ty = Smooth(p.y - fy), tz = Smooth(p.z - fz);
  float along[2][2];
  for (int dz = 0; dz < 2; ++dz) {
    for (int dy = 0; dy < 2; ++dy) {
      // Blends the cell's eight corners along x into four values; y and then z reduce those to
      // one.
      along[dz][dy] = LatticeValue(x, y + dy, z + dz) * (1.f - tx) + LatticeValue(x + 1, y + dy, z + dz) * tx;
    }
  }
  const float near = along[0][0] * (1.f - ty) + along[0][1] * ty;
  const float far = along[1][0] * (1.f - ty) + along[1][1] * ty;
  return near * (1.f - tz) + far * tz;
}

AColor NoiseMap::EvalColor(ShadeContext& sc) {
  const Point3 p = objectSpace ? sc.PObj() : sc.PointTo(sc.P(), REF_WORLD);
  const float scale = size > 0.f ? 1.f / size : 1.f;
  return AColor(Mix(color1, color2, Noise(p * scale)));
}

int BitmapMap::LoadMapFiles(TimeValue) {
  if (Loaded()) return 1;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return 0;
  // Makes libpng convert whatever the file holds to four bytes a pixel, the layout that texel
  // indexes.
  image.format = PNG_FORMAT_RGBA;
  // Refuse images whose size would exhaust memory before allocating (64 Mpixels at most).
  if (image.width == 0 || image.height == 0 || uint64_t{image.width} * image.height > (uint64_t{1} << 26)) {
    png_image_free(&image);
    return 0;
  }
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return 0;
  }
  // The members change only after a complete read, so a failed load leaves Loaded() false and a
  // later call tries again.
  pixels_ = std::move(bytes);
  width_ = static_cast<int>(image.width);
  height_ = static_cast<int>(image.height);
  return 1;
}

AColor BitmapMap::EvalColor(ShadeContext& sc) {
  if (!Loaded()) return AColor(0.f, 0.f, 0.f, 1.f);
  const Point3 uvw = sc.UVW(channel);
  // Pixel centres sit at half-integer coordinates; row 0 is the top of the image.
  const float x = Wrap01(uvw.x * tileU) * width_ - 0.5f;
  // In an image 4 rows high, v = 0.125 gives 0.875 * 4 - 0.5 = 3, the centre of the bottom row.
  const float y = (1.f - Wrap01(uvw.y * tileV)) * height_ - 0.5f;
  if (!std::isfinite(x) || !std::isfinite(y)) return AColor(0.f, 0.f, 0.f, 1.f);
  const float fx = std::floor(x), fy = std::floor(y);
  const float tx = x - fx, ty = y - fy;
  auto texel = [this](int px, int py, int c) {
    // The second modulo brings negatives into range: -1 in a width of 4 becomes 3, so filtering at
    // an edge blends with the opposite edge.
    px = ((px % width_) + width_) % width_;
    py = ((py % height_) + height_) % height_;
    return pixels_[(static_cast<size_t>(py) * width_ + px) * 4 + c] * (1.f / 255.f);
  };
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  float rgba[4];
  for (int c = 0; c < 4; ++c) {
    const float top = texel(x0, y0, c) * (1.f - tx) + texel(x0 + 1, y0, c) * tx;
    const float bottom = texel(x0, y0 + 1, c) * (1.f - tx) + texel(x0 + 1, y0 + 1, c) * tx;
    rgba[c] = top * (1.f - ty) + bottom * ty;
  }
  return AColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}
