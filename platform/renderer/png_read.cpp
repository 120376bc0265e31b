// Reading PNG files back (the program joins image pieces; tests check images):
// libpng's full reader, so that the text chunks come along with the pixels.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>

#include "renderer/image.h"

namespace VUtils {

namespace {

struct PngInput {
  std::string message;  // libpng's reason for the first failure
};

void OnReadError(png_structp png, png_const_charp message) {
  auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
  if (in->message.empty()) in->message = message;
  png_longjmp(png, 1);
}
void OnReadWarning(png_structp /*png*/, png_const_charp /*message*/) {}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Reads the file into r_file; in lives outside, so what the error callback kept
// before the jump back stays readable.
void ReadPngFile(FILE* file, PngInput& in, PngFile& r_file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, OnReadError, OnReadWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    in.message = "out of memory";
    return;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    r_file.pixels = Srgb8Image();
    return;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Any layout becomes 8-bit RGB: palettes and grey expanded, 16 bits and alpha dropped.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (width == 0 || height == 0 || width > 65536 || height > 65536 || png_get_rowbytes(png, info) != width * 3) {
    in.message = "an image size or layout that cannot be read";
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  r_file.pixels.width = static_cast<int>(width);
  r_file.pixels.height = static_cast<int>(height);
  r_file.pixels.rgb.resize(size_t(width) * height * 3);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, &r_file.pixels.rgb[size_t(y) * width * 3], nullptr);
  png_read_end(png, info);
  png_textp text = nullptr;
  const int count = png_get_text(png, info, &text, nullptr);
  for (int i = 0; i < count; ++i) r_file.text.push_back({text[i].key, std::string(text[i].text, text[i].text_length)});
  png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

PngFile ReadPng(const std::string& path) {
  PngFile result;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    result.error = std::strerror(errno);
    return result;
  }
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, sizeof(signature), file.get()) != sizeof(signature) ||
      png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
    result.error = "not a PNG file";
    return result;
  }
  std::rewind(file.get());
  PngInput in;
  ReadPngFile(file.get(), in, result);
  if (!in.message.empty()) {
    result = PngFile();
    result.error = "not a readable PNG file (" + in.message + ")";
  }
  return result;
}

}  // namespace VUtils
