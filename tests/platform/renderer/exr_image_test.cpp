// The EXR file written straight from a traced image against the file of its
// ExrPixels: the same bytes, with the image's depth and ids or without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "renderer/exr_image.h"
#include "support/proxy_fixture.h"

using namespace VUtils;

namespace {

TEST(ExrImage, ImageWrittenWholeIsItsPixelsFile) {
  for (const bool traced : {true, false}) {
    SCOPED_TRACE(traced ? "traced" : "without depth and ids");
    Image image(37, 41);  // more than one block of scan lines, the last one short
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      image.pixels[i] = Color(float(i % 97) * 0.03f, float(i % 13) * 0.5f, i % 7 == 0 ? 70000.f : 0.001f);
    }
    if (traced) {
      for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.depth.push_back(i % 5 == 0 ? Image::kNoDepth : float(i) * 0.25f);
        image.instanceIds.push_back(uint32_t(i % 5 == 0 ? 0 : i * 7919));
      }
    }
    const ExrWindow window{100, 60, 20, 9};
    const std::vector<ImageText> text = {{"pelagon piece", "test"}};
    const std::string fromPixels = testing::TempDir() + "exr_from_pixels.exr";
    const std::string fromImage = testing::TempDir() + "exr_from_image.exr";
    ASSERT_TRUE(WriteExr(fromPixels, ToExrPixels(image, 1.3f), window, text).ok());
    ASSERT_TRUE(WriteExr(fromImage, image, 1.3f, window, text).ok());
    EXPECT_TRUE(ReadFileBytes(fromPixels) == ReadFileBytes(fromImage));
    std::remove(fromPixels.c_str());
    std::remove(fromImage.c_str());
  }
  Image broken(4, 4);
  broken.pixels.pop_back();
  EXPECT_EQ(WriteExr(testing::TempDir() + "exr_broken.exr", broken, 1.f, {}).error, std::errc::invalid_argument);
  EXPECT_EQ(WriteExr(testing::TempDir() + "exr_outside.exr", Image(4, 4), 1.f, {4, 4, 1, 0}).error,
            std::errc::invalid_argument);
}

}  // namespace
