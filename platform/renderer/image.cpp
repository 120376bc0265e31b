#include "renderer/image.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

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

// Writes the whole image to out's file; on failure out.error says why. out lives
// outside this function: what a callback sets before the jump back stays readable.
void WritePngFile(PngOutput& out, const Image& image) {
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
  std::vector<unsigned char> row(size_t(image.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return;
  }
  png_set_write_fn(png, &out, WriteBytes, FlushBytes);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Color& c = image.at(x, y);
      row[3 * x] = ToSrgb8(c.r);
      row[3 * x + 1] = ToSrgb8(c.g);
      row[3 * x + 2] = ToSrgb8(c.b);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

std::error_code SystemError(int error) { return std::error_code(error, std::generic_category()); }

}  // namespace

ImageWriteResult WritePng(const std::string& path, const Image& image) {
  ImageWriteResult result;
  if (image.width <= 0 || image.height <= 0) {
    result.error = std::make_error_code(std::errc::invalid_argument);
    return result;
  }
  AtomicFile output(path);
  if (output.temporaryPath().empty()) {
    result.error = std::make_error_code(std::errc::filename_too_long);
    return result;
  }
  FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
  if (file == nullptr) {
    result.error = SystemError(errno);
    return result;
  }
  PngOutput out{file};
  WritePngFile(out, image);
  const int closeError = std::fclose(file) == 0 ? 0 : errno;
  if (out.error != 0 || closeError != 0) {
    result.error = SystemError(out.error != 0 ? out.error : closeError);
  } else if (!output.commit()) {
    result.error = output.error();
  }
  return result;
}

}  // namespace VUtils
