// The PNG writer's fast paths against their plain definitions: the sRGB table
// against ToSrgb8 on every float where its steps lie, the rows' filters against
// the smallest-sum rule, and the displayed image written band by band against the
// displayed image made whole, on shapes around the bands and the vector widths.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include "renderer/image.h"
#include "renderer/tone_map.h"
#include "support/png_reader.h"
#include "support/proxy_fixture.h"

using namespace VUtils;

namespace {

TEST(PngWrite, Srgb8TableIsToSrgb8ForEveryFloat) {
  const Srgb8Table& table = Srgb8Table::Shared();
  // Below 2^-14 every value gives 0; from there to 1 lie all of the table's steps.
  const uint32_t from = std::bit_cast<uint32_t>(0x1p-14f), to = std::bit_cast<uint32_t>(1.f);
  std::atomic<uint64_t> wrong = 0;
  std::atomic<uint32_t> firstWrong = UINT32_MAX;
  tbb::parallel_for(tbb::blocked_range<uint32_t>(from, to + 1), [&](const tbb::blocked_range<uint32_t>& r) {
    for (uint32_t bits = r.begin(); bits != r.end(); ++bits) {
      const float f = std::bit_cast<float>(bits);
      if (table(f) != ToSrgb8(f)) {
        ++wrong;
        uint32_t seen = firstWrong;
        while (bits < seen && !firstWrong.compare_exchange_weak(seen, bits)) {
        }
      }
    }
  });
  EXPECT_EQ(wrong, 0u) << "first at " << std::bit_cast<float>(firstWrong.load());
  const float kOthers[] = {0.f, -0.f, 1e-45f, 0x1p-15f, -1e-3f, -INFINITY, INFINITY, 1.0000001f, 3.f, NAN, -NAN};
  for (float f : kOthers) EXPECT_EQ(table(f), ToSrgb8(f)) << f;
}

// A row filtered as the PNG format defines the five types, each byte at a time,
// with the type whose bytes read as signed sum smallest (the first of equals).
std::vector<unsigned char> ReferenceFilter(const unsigned char* row, const unsigned char* above, size_t bytes) {
  std::vector<unsigned char> best;
  uint64_t bestSum = UINT64_MAX;
  for (int type = 0; type < 5; ++type) {
    std::vector<unsigned char> out = {static_cast<unsigned char>(type)};
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
      const int a = i >= 3 ? row[i - 3] : 0, b = above ? above[i] : 0, c = i >= 3 && above ? above[i - 3] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const int predicted[5] = {0, a, b, (a + b) / 2, paeth};
      out.push_back(static_cast<unsigned char>(row[i] - predicted[type]));
      sum += std::abs(int(static_cast<signed char>(out.back())));
    }
    if (sum < bestSum) {
      bestSum = sum;
      best = out;
    }
  }
  return best;
}

// Widths around the sixteen bytes filtered at once (from the fourth byte on),
// heights around the bands of 32 rows, rows that favour each filter type.
TEST(PngWrite, RowsAreFilteredByTheSmallestSum) {
  struct Case {
    int width, height;
  };
  const Case kCases[] = {{1, 1}, {2, 3}, {5, 33}, {6, 2}, {7, 70}, {19, 32}, {20, 5}, {35, 65}, {700, 40}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Srgb8Image image{c.width, c.height, std::vector<unsigned char>(size_t(c.width) * c.height * 3)};
    uint32_t noise = 777;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width * 3; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const int kind = y % 5;  // noise, flat, a ramp along x, a ramp along y, a soft noise
        image.rgb[size_t(y) * c.width * 3 + x] = static_cast<unsigned char>(kind == 0   ? noise >> 24
                                                                            : kind == 1 ? 200
                                                                            : kind == 2 ? x * 5
                                                                            : kind == 3 ? y * 3 + x % 3
                                                                                        : 100 + (noise >> 29));
      }
    }
    const std::string path = testing::TempDir() + "png_write_filters.png";
    ASSERT_TRUE(WritePng(path, image).ok());
    const size_t rowBytes = size_t(c.width) * 3;
    const std::vector<unsigned char> rows = FilteredPngRows(path);
    ASSERT_EQ(rows.size(), (rowBytes + 1) * c.height);
    for (int y = 0; y < c.height; ++y) {
      const unsigned char* row = &image.rgb[y * rowBytes];
      const std::vector<unsigned char> expected = ReferenceFilter(row, y > 0 ? row - rowBytes : nullptr, rowBytes);
      const auto written = rows.begin() + y * (rowBytes + 1);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), written)) << "row " << y << " type " << int(*written);
    }
    std::remove(path.c_str());
  }
}

// The displayed image written band by band is the file of the displayed image made
// whole, at both exposures, for dark, bright, negative and NaN pixels.
TEST(PngWrite, DisplayedPngIsTheDisplayedImagesPng) {
  struct Case {
    int width, height;
    float exposureEv;
  };
  const Case kCases[] = {{1, 1, 0.f}, {9, 1, 0.4f}, {1, 50, -1.f}, {7, 70, 0.3f}, {64, 64, 0.f}, {333, 97, 1.5f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Image linear(c.width, c.height);
    uint32_t noise = 99;
    auto next = [&] {
      noise = noise * 1664525u + 1013904223u;
      return float(noise >> 8) * 0x1p-24f;
    };
    for (Color& p : linear.pixels) {
      const float kind = next();
      p = kind < 0.02f  ? Color(NAN, -1.f, 1e30f)
          : kind < 0.5f ? Color(next() * 0.01f, next() * 0.1f, next())
                        : Color(next() * 8.f, next() * 2.f, next() * 0.5f);
    }
    const std::vector<ImageText> text = {{"pelagon piece", "test"}};
    const std::string whole = testing::TempDir() + "png_write_whole.png";
    const std::string banded = testing::TempDir() + "png_write_banded.png";
    Image shown = linear;
    for (Color& p : shown.pixels) p = DisplayColor(p, c.exposureEv);
    ASSERT_TRUE(WritePng(whole, shown, text).ok());
    ASSERT_TRUE(WriteDisplayedPng(banded, linear, c.exposureEv, text).ok());
    EXPECT_TRUE(ReadFileBytes(whole) == ReadFileBytes(banded));
    std::remove(whole.c_str());
    std::remove(banded.c_str());
  }
  Image broken(4, 4);
  broken.pixels.pop_back();
  EXPECT_EQ(WriteDisplayedPng(testing::TempDir() + "png_write_broken.png", broken, 0.f).error,
            std::errc::invalid_argument);
}

}  // namespace
