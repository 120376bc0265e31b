#include "renderer/image.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <zlib.h>

#include "win/atomic_file.h"

namespace VUtils {

unsigned char ToSrgb8(float linear) {
  if (!(linear > 0.f)) return 0;
  if (linear >= 1.f) return 255;
  const float s = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.f / 2.4f) - 0.055f;
  return static_cast<unsigned char>(std::lround(s * 255.f));
}

namespace {

// The PNG file is made here rather than by libpng, so that its slowest part, the
// compression, runs on every core: the rows are filtered row by row, then deflated
// in bands, each band primed with the 32 KB before it and ended on a byte boundary,
// so that the bands joined are one zlib stream (and one IDAT chunk each).
constexpr int kBandRows = 32;
constexpr size_t kWindow = 32768;

void PutBigEndian(std::vector<unsigned char>& out, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  out.insert(out.end(), b, b + 4);
}

// One chunk: length, type, data and the CRC of type and data.
void PutChunk(std::vector<unsigned char>& out, const char type[4], const unsigned char* data, size_t size) {
  PutBigEndian(out, static_cast<uint32_t>(size));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  PutBigEndian(out, static_cast<uint32_t>(crc32_z(0, out.data() + typeAt, size + 4)));
}

unsigned char Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The row with the filter (none, sub, up, average, Paeth) whose bytes, read as signed,
// sum smallest, its type first.
void FilterRow(const unsigned char* row, const unsigned char* above, size_t bytes, unsigned char* r_out) {
  constexpr size_t kPixel = 3;
  std::vector<unsigned char> trial(bytes);
  uint64_t best = UINT64_MAX;
  for (int type = 0; type < 5; ++type) {
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
      const int a = i >= kPixel ? row[i - kPixel] : 0, b = above ? above[i] : 0;
      const int c = i >= kPixel && above ? above[i - kPixel] : 0;
      const int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : Paeth(a, b, c);
      trial[i] = static_cast<unsigned char>(row[i] - predicted);
      sum += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<signed char>(trial[i]))));
    }
    if (sum < best) {
      best = sum;
      r_out[0] = static_cast<unsigned char>(type);
      std::copy(trial.begin(), trial.end(), r_out + 1);
    }
  }
}

// The deflated bytes of filtered[begin, end), primed with what precedes it; the last
// band ends the stream. Empty when zlib fails.
std::vector<unsigned char> DeflateBand(const std::vector<unsigned char>& filtered, size_t begin, size_t end) {
  std::vector<unsigned char> out;
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  const size_t primed = std::min(begin, kWindow);
  bool ok =
      primed == 0 || deflateSetDictionary(&z, filtered.data() + begin - primed, static_cast<uInt>(primed)) == Z_OK;
  out.resize(deflateBound(&z, static_cast<uLong>(end - begin)) + 16);
  z.next_in = const_cast<unsigned char*>(filtered.data() + begin);
  z.avail_in = static_cast<uInt>(end - begin);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const bool last = end == filtered.size();
  const int status = ok ? deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
  ok = ok && (last ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0;
  out.resize(ok ? out.size() - z.avail_out : 0);
  deflateEnd(&z);
  return out;
}

// The whole file in memory; empty when the compression fails.
std::vector<unsigned char> EncodePng(const Srgb8Image& image, const std::vector<ImageText>& text) {
  const size_t rowBytes = size_t(image.width) * 3, stride = rowBytes + 1;
  std::vector<unsigned char> filtered(stride * size_t(image.height));
  tbb::parallel_for(tbb::blocked_range<int>(0, image.height, 16), [&](const tbb::blocked_range<int>& r) {
    for (int y = r.begin(); y != r.end(); ++y) {
      const unsigned char* row = &image.rgb[size_t(y) * rowBytes];
      FilterRow(row, y > 0 ? row - rowBytes : nullptr, rowBytes, &filtered[size_t(y) * stride]);
    }
  });
  const int bands = (image.height + kBandRows - 1) / kBandRows;
  std::vector<std::vector<unsigned char>> deflated(bands);
  std::vector<uLong> adlers(bands);
  // Band b's bytes of the filtered rows: [first, second).
  auto band = [&](int b) {
    const size_t begin = size_t(b) * kBandRows * stride;
    return std::pair(begin, std::min(filtered.size(), begin + kBandRows * stride));
  };
  tbb::parallel_for(0, bands, [&](int b) {
    const auto [begin, end] = band(b);
    deflated[b] = DeflateBand(filtered, begin, end);
    adlers[b] = adler32_z(1, filtered.data() + begin, end - begin);
  });
  uLong adler = 1;
  for (int b = 0; b < bands; ++b) {
    if (deflated[b].empty()) return {};
    const auto [begin, end] = band(b);
    adler = adler32_combine(adler, adlers[b], static_cast<z_off_t>(end - begin));
  }

  std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBigEndian(header, static_cast<uint32_t>(image.width));
  PutBigEndian(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, not interlaced
  PutChunk(file, "IHDR", header.data(), header.size());
  for (const ImageText& t : text) {
    std::vector<unsigned char> chunk(t.key.begin(), t.key.end());
    chunk.push_back(0);
    chunk.insert(chunk.end(), t.value.begin(), t.value.end());
    PutChunk(file, "tEXt", chunk.data(), chunk.size());
  }
  // The zlib header (deflate, 32 KB window, default level) goes before the first
  // band, the checksum of everything after the last.
  deflated.front().insert(deflated.front().begin(), {0x78, 0x9C});
  PutBigEndian(deflated.back(), static_cast<uint32_t>(adler));
  for (const std::vector<unsigned char>& band : deflated) PutChunk(file, "IDAT", band.data(), band.size());
  PutChunk(file, "IEND", nullptr, 0);
  return file;
}

// A key that a PNG text chunk can hold: 1 to 79 printable Latin-1 characters,
// no leading, trailing or double space.
bool PngTextKey(const std::string& key) {
  if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 32 || (c > 126 && c < 161) || (c == ' ' && key[i + 1] == ' ')) return false;
  }
  return true;
}

}  // namespace

Srgb8Image ToSrgb8(const Image& image) {
  Srgb8Image srgb{image.width, image.height, std::vector<unsigned char>(image.pixels.size() * 3)};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, image.pixels.size(), 16384),
                    [&](const tbb::blocked_range<size_t>& r) {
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
  const bool keysOk = std::all_of(text.begin(), text.end(), [](const ImageText& t) {
    return PngTextKey(t.key) && t.value.find('\0') == std::string::npos;
  });
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != size_t(image.width) * image.height * 3 || !keysOk) {
    result.error = std::make_error_code(std::errc::invalid_argument);
    return result;
  }
  const std::vector<unsigned char> bytes = EncodePng(image, text);
  if (bytes.empty()) {
    result.error = std::make_error_code(std::errc::not_enough_memory);
    return result;
  }
  result.error = WriteFileAtomically(path, [&](FILE* file) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return errno != 0 ? errno : EIO;
    return std::fflush(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
  });
  return result;
}

}  // namespace VUtils
