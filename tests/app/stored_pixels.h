// An image file's pixels as it stores them, every channel as bytes, PNG or EXR
// alike, for tests that compare images pixel for pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/exr_image.h"
#include "renderer/image.h"

// An image file's stored pixels, every channel as bytes, whatever its format.
struct Stored {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> planes;  // each plane's bytes per pixel: size / (width * height)
};

template <typename T>
std::vector<uint8_t> AsBytes(const std::vector<T>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

inline Stored ReadStored(const std::string& path) {
  Stored s;
  if (path.size() > 4 && path.substr(path.size() - 4) == ".exr") {
    const VUtils::ExrFile exr = VUtils::ReadExr(path);
    EXPECT_EQ(exr.error, "") << path;
    s = {exr.pixels.width,
         exr.pixels.height,
         {AsBytes(exr.pixels.rgba), AsBytes(exr.pixels.depth), AsBytes(exr.pixels.instanceIds)}};
  } else {
    const VUtils::PngFile png = VUtils::ReadPng(path);
    EXPECT_EQ(png.error, "") << path;
    s = {png.pixels.width, png.pixels.height, {png.pixels.rgb}};
  }
  return s;
}

inline void ExpectSamePixels(const Stored& a, const Stored& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.planes.size(), b.planes.size());
  for (size_t p = 0; p < a.planes.size(); ++p) {
    ASSERT_EQ(a.planes[p].size(), b.planes[p].size());
    const size_t perPixel = a.planes[p].size() / (size_t(a.width) * a.height);
    for (size_t i = 0; i < a.planes[p].size(); ++i) {
      ASSERT_EQ(a.planes[p][i], b.planes[p][i])
          << "plane " << p << ", pixel " << (i / perPixel) % a.width << "," << (i / perPixel) / a.width;
    }
  }
}
