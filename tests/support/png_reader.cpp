/*
 * Gives tests the contents of a PNG file at two depths. ReadPng hands over finished pixels, while
 * FilteredPngRows walks the chunks itself and undoes just the zlib compression, so each row's
 * filter choice stays visible.
 */
#include "support/png_reader.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "renderer/image.h"

bool ReadPng(const std::string& path, Png& r_png) {
  VUtils::PngFile file = VUtils::ReadPng(path);
  // On failure r_png keeps what it held before.
  if (!file.error.empty()) return false;
  r_png.width = static_cast<unsigned>(file.pixels.width);
  r_png.height = static_cast<unsigned>(file.pixels.height);
  r_png.rgb = std::move(file.pixels.rgb);
  return true;
}

std::vector<unsigned char> FilteredPngRows(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(file[i])); };
  const auto word = [&](size_t i) { return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3); };
  // The signature takes 8 bytes and the IHDR chunk 25, so width at 16 and height at 20 can be read
  // from here on.
  if (file.size() < 33 || file.compare(12, 4, "IHDR") != 0) return {};
  std::string stream;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = word(at);
    if (file.compare(at + 4, 4, "IDAT") == 0) stream += file.substr(at + 8, length);
    // The 12 bytes are the chunk's length, type and CRC.
    at += 12 + length;
  }
  // A 4 x 2 image needs (4 * 3 + 1) * 2 = 26 bytes, one filter byte leading each row.
  std::vector<unsigned char> rows((size_t(word(16)) * 3 + 1) * word(20));
  uLongf size = rows.size();
  // A stream that inflates to more than the buffer fails in uncompress; one that inflates to less
  // shows in size.
  if (uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK ||
      size != rows.size()) {
    return {};
  }
  return rows;
}
