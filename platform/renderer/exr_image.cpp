#include "renderer/exr_image.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <Imath/half.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "exr_codec.h"

namespace VUtils {

namespace {

// The EXR library, loaded once from the folder of this library (the build tree and
// the install keep them together) and kept loaded, like the libraries the program
// starts with. Without it every file is refused, saying why.
struct LoadedCodec {
  const ExrCodec* codec = nullptr;
  std::string error;
};

const LoadedCodec& Codec() {
  static const LoadedCodec loaded = [] {
    LoadedCodec result;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&Codec), &self) == 0 || self.dli_fname == nullptr) {
      result.error = std::string("the renderer's folder is unknown, so ") + kExrLibraryName + " cannot be found";
      return result;
    }
    const std::string path = (std::filesystem::path(self.dli_fname).parent_path() / kExrLibraryName).string();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = const ExrCodec* (*)();
    auto entry = library ? reinterpret_cast<Entry>(dlsym(library, kExrCodecEntry)) : nullptr;
    if (entry == nullptr) {
      const char* why = dlerror();
      result.error = why ? why : path + " has no " + kExrCodecEntry;
      return result;
    }
    result.codec = entry();
    return result;
  }();
  return loaded;
}

// Four halves a pixel, RGBA: the colour times scale rounded to halves, and 1.
void ToHalves(const Image& image, float scale, uint16_t* r_rgba) {
  const uint16_t one = Imath::half(1.f).bits();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, image.pixels.size(), 16384), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const Color c = image.pixels[i] * scale;
      r_rgba[4 * i] = Imath::half(c.r).bits();
      r_rgba[4 * i + 1] = Imath::half(c.g).bits();
      r_rgba[4 * i + 2] = Imath::half(c.b).bits();
      r_rgba[4 * i + 3] = one;
    }
  });
}

ImageWriteResult WriteArrays(const std::string& path, const ExrArrays& pixels, const ExrWindow& window,
                             const std::vector<ImageText>& text) {
  const LoadedCodec& loaded = Codec();
  if (loaded.codec == nullptr) return {std::make_error_code(std::errc::not_supported)};
  return loaded.codec->write(path, pixels, window, text);
}

}  // namespace

ExrPixels ToExrPixels(const Image& image, float scale) {
  ExrPixels out;
  out.width = image.width;
  out.height = image.height;
  const size_t count = image.pixels.size();
  out.rgba.resize(4 * count);
  ToHalves(image, scale, out.rgba.data());
  out.depth = image.depth.size() == count ? image.depth : std::vector<float>(count, Image::kNoDepth);
  out.instanceIds = image.instanceIds.size() == count ? image.instanceIds : std::vector<uint32_t>(count, 0);
  return out;
}

ImageWriteResult WriteExr(const std::string& path, const ExrPixels& pixels, const ExrWindow& window,
                          const std::vector<ImageText>& text) {
  const size_t count = size_t(std::max(pixels.width, 0)) * size_t(std::max(pixels.height, 0));
  if (count == 0 || pixels.rgba.size() != 4 * count || pixels.depth.size() != count ||
      pixels.instanceIds.size() != count) {
    return {std::make_error_code(std::errc::invalid_argument)};
  }
  return WriteArrays(path, ArraysOf(pixels), window, text);
}

ImageWriteResult WriteExr(const std::string& path, const Image& image, float scale, const ExrWindow& window,
                          const std::vector<ImageText>& text) {
  const size_t count = size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0));
  if (count == 0 || image.pixels.size() != count) return {std::make_error_code(std::errc::invalid_argument)};
  // Only the halves are made; the depth and ids are written from the image itself.
  std::unique_ptr<uint16_t[]> rgba(new uint16_t[4 * count]);
  ToHalves(image, scale, rgba.get());
  std::vector<float> noDepth;
  std::vector<uint32_t> noIds;
  if (image.depth.size() != count) noDepth.assign(count, Image::kNoDepth);
  if (image.instanceIds.size() != count) noIds.assign(count, 0);
  const ExrArrays arrays{image.width, image.height, rgba.get(), noDepth.empty() ? image.depth.data() : noDepth.data(),
                         noIds.empty() ? image.instanceIds.data() : noIds.data()};
  return WriteArrays(path, arrays, window, text);
}

ExrFile ReadExr(const std::string& path) {
  const LoadedCodec& loaded = Codec();
  if (loaded.codec == nullptr) {
    ExrFile file;
    file.error = "EXR files cannot be read here (" + loaded.error + ")";
    return file;
  }
  return loaded.codec->read(path);
}

}  // namespace VUtils
