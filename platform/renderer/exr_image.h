// The EXR file of a traced image, for compositors: linear colour that is not
// clamped, the depth and the instance of every pixel, and where the pixels lie in
// the whole picture. Channels (one scan-line part, ZIP-compressed):
//
//   | name       | type   | what                                                  |
//   |------------|--------|-------------------------------------------------------|
//   | R, G, B    | HALF   | linear colour                                          |
//   | A          | HALF   | 1: the sky is part of the picture                      |
//   | Z          | FLOAT  | Image::depth (infinity where the sky is seen)          |
//   | instanceId | UINT   | Image::instanceIds (0 where no instance is seen), exact |
//
// The display window is the whole image and the data window the pixels the file
// holds, so a crop sits in place in any viewer. Writing goes through an AtomicFile;
// reading refuses files without these channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/image.h"

namespace VUtils {

// The pixels as stored: 4 halves (their bits) per pixel in RGBA order, then depth
// and instance ids, rows from the top.
struct ExrPixels {
  int width = 0, height = 0;
  std::vector<uint16_t> rgba;
  std::vector<float> depth;
  std::vector<uint32_t> instanceIds;
};

// Where the pixels lie: the whole image's size and the corner of these pixels in it.
// A zero size means the pixels are the whole image.
struct ExrWindow {
  int wholeWidth = 0, wholeHeight = 0;
  int x0 = 0, y0 = 0;
};

// The colour times scale rounded to halves, the depth and ids as they are (an
// image without them gets infinite depth and id 0).
ExrPixels ToExrPixels(const Image& image, float scale = 1.f);

[[nodiscard]] ImageWriteResult WriteExr(const std::string& path, const ExrPixels& pixels, const ExrWindow& window,
                                        const std::vector<ImageText>& text = {});
// WriteExr of ToExrPixels(image, scale): the same file, written from the image's own
// depth and ids.
[[nodiscard]] ImageWriteResult WriteExr(const std::string& path, const Image& image, float scale,
                                        const ExrWindow& window, const std::vector<ImageText>& text = {});

struct ExrFile {
  ExrPixels pixels;
  ExrWindow window;
  std::vector<ImageText> text;  // every string attribute of the header
  std::string error;            // empty when the file was read; else why not
};
ExrFile ReadExr(const std::string& path);

}  // namespace VUtils
