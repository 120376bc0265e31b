// What the renderer's EXR library (libplatform_renderer_exr.so, beside the
// renderer's own) hands the renderer: the reading and writing of exr_image.h, which
// are all of the renderer that OpenEXR serves. The renderer loads it the first time
// a file is written or read, so that a process that makes no EXR file neither maps
// OpenEXR nor binds its thousands of symbols as it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/exr_image.h"

namespace VUtils {

// The pixels' arrays as the library reads or writes them: where ExrPixels keeps
// them, or where a traced image and its display scale keep them.
struct ExrArrays {
  int width = 0, height = 0;
  const uint16_t* rgba = nullptr;
  const float* depth = nullptr;
  const uint32_t* instanceIds = nullptr;
};

inline ExrArrays ArraysOf(const ExrPixels& pixels) {
  return {pixels.width, pixels.height, pixels.rgba.data(), pixels.depth.data(), pixels.instanceIds.data()};
}

// The library's work: writes arrays of the sizes they say (refusing a window that
// they do not fit in), and reads.
struct ExrCodec {
  ImageWriteResult (*write)(const std::string& path, const ExrArrays& pixels, const ExrWindow& window,
                            const std::vector<ImageText>& text);
  ExrFile (*read)(const std::string& path);
};

inline constexpr const char* kExrLibraryName = "libplatform_renderer_exr.so";
inline constexpr const char* kExrCodecEntry = "PelagonExrCodec";

}  // namespace VUtils

// The library's one export, named by kExrCodecEntry: its codec, which lives as long
// as the library.
extern "C" const VUtils::ExrCodec* PelagonExrCodec();
