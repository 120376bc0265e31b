#include "renderer/image.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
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

// What libpng writes through: it calls back here instead of writing to the file
// itself and instead of printing its own errors, and the first failure keeps the
// system's error for the caller.
struct PngOutput {
  FILE* file = nullptr;
  int error = 0;  // errno of the first failure, 0 while none
};

void Fail(png_structp png, int error) {
  auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
  if (out->error == 0) out->error = error != 0 ? error : EIO;
  png_longjmp(png, 1);
}

void OnPngError(png_structp png, png_const_charp /*message*/) { Fail(png, 0); }
void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

void WriteBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, out->file) != length) Fail(png, errno);
}

void FlushBytes(png_structp png) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (std::fflush(out->file) != 0) Fail(png, errno);
}

// The texts as libpng takes them; they point into text, which must outlive them.
std::vector<png_text> TextChunks(const std::vector<ImageText>& text) {
  std::vector<png_text> chunks(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(text[i].key.c_str());
    chunks[i].text = const_cast<char*>(text[i].value.c_str());
    chunks[i].text_length = text[i].value.size();
  }
  return chunks;
}

// Writes the whole image to out's file; on failure out.error says why. out and
// chunks live outside this function: what a callback sets before the jump back stays
// readable, and nothing here needs a destructor that the jump would skip.
void WritePngFile(PngOutput& out, const Srgb8Image& image, std::vector<png_text>& chunks) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnPngError, OnPngWarning);
  if (png == nullptr) {
    out.error = ENOMEM;
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    out.error = ENOMEM;
    return;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return;
  }
  png_set_write_fn(png, &out, WriteBytes, FlushBytes);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(&image.rgb[size_t(y) * image.width * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

Srgb8Image ToSrgb8(const Image& image) {
  Srgb8Image srgb{image.width, image.height, std::vector<unsigned char>(image.pixels.size() * 3)};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, image.pixels.size(), 16384), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      srgb.rgb[3 * i] = ToSrgb8(image.pixels[i].r);
      srgb.rgb[3 * i + 1] = ToSrgb8(image.pixels[i].g);
      srgb.rgb[3 * i + 2] = ToSrgb8(image.pixels[i].b);
    }
  });
  return srgb;
}

ImageWriteResult WritePng(const std::string& path, const Image& image, const std::vector<ImageText>& text) {
  return WritePng(path, ToSrgb8(image), text);
}

ImageWriteResult WritePng(const std::string& path, const Srgb8Image& image, const std::vector<ImageText>& text) {
  ImageWriteResult result;
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != size_t(image.width) * image.height * 3) {
    result.error = std::make_error_code(std::errc::invalid_argument);
    return result;
  }
  std::vector<png_text> chunks = TextChunks(text);
  result.error = WriteFileAtomically(path, [&](FILE* file) {
    PngOutput out{file};
    WritePngFile(out, image, chunks);
    return out.error;
  });
  return result;
}

}  // namespace VUtils
