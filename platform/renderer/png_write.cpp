#include "renderer/png_write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>
#include <zlib.h>

#include "png_filter.h"
#include "win/atomic_file.h"

namespace VUtils {

namespace {

// The PNG file is made here rather than by libpng, so that its slowest part, the
// compression, runs on every core: the rows are filtered row by row, then deflated
// in bands, each band primed with the 32 KB before it and ended on a byte boundary,
// so that the bands joined are one zlib stream (and one IDAT chunk each). The band
// size and the compression settings fix the file's bytes.
constexpr int kBandRows = 32;
constexpr size_t kWindow = 32768;
constexpr size_t kPixel = 3;

void BigEndian(uint32_t v, unsigned char r_bytes[4]) {
  r_bytes[0] = static_cast<unsigned char>(v >> 24);
  r_bytes[1] = static_cast<unsigned char>(v >> 16);
  r_bytes[2] = static_cast<unsigned char>(v >> 8);
  r_bytes[3] = static_cast<unsigned char>(v);
}

// Writes to a file and keeps the errno of the first failure; later writes do nothing.
struct FileWriter {
  FILE* file = nullptr;
  int error = 0;

  void put(const unsigned char* data, size_t size) {
    if (error == 0 && size > 0 && std::fwrite(data, 1, size, file) != size) error = errno != 0 ? errno : EIO;
  }
  // One chunk: length, type, data and the CRC of type and data; the data is the
  // three pieces one after the other (so that a band's bytes are never copied).
  void putChunk(const char type[4], const unsigned char* prefix, size_t prefixSize, const unsigned char* data,
                size_t size, const unsigned char* suffix = nullptr, size_t suffixSize = 0) {
    unsigned char bytes[4];
    BigEndian(static_cast<uint32_t>(prefixSize + size + suffixSize), bytes);
    put(bytes, 4);
    const auto* typeBytes = reinterpret_cast<const unsigned char*>(type);
    put(typeBytes, 4);
    put(prefix, prefixSize);
    put(data, size);
    put(suffix, suffixSize);
    uLong crc = crc32_z(0, typeBytes, 4);
    if (prefixSize > 0) crc = crc32_z(crc, prefix, prefixSize);
    if (size > 0) crc = crc32_z(crc, data, size);
    if (suffixSize > 0) crc = crc32_z(crc, suffix, suffixSize);
    BigEndian(static_cast<uint32_t>(crc), bytes);
    put(bytes, 4);
  }
  void putChunk(const char type[4], const unsigned char* data, size_t size) { putChunk(type, nullptr, 0, data, size); }
};

// A band's deflated bytes; size 0 when zlib failed, or when an earlier band's
// failure left the band uncompressed.
struct DeflatedBand {
  int band = 0;
  std::unique_ptr<unsigned char[]> bytes;
  size_t size = 0;
  uLong adler = 1;  // of the band's filtered bytes
};

// The deflated bytes of filtered[begin, end), primed with what precedes it; the last
// band (end == total) ends the stream.
DeflatedBand DeflateBand(const unsigned char* filtered, size_t begin, size_t end, size_t total) {
  DeflatedBand out;
  out.adler = adler32_z(1, filtered + begin, end - begin);
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  const size_t primed = std::min(begin, kWindow);
  bool ok = primed == 0 || deflateSetDictionary(&z, filtered + begin - primed, static_cast<uInt>(primed)) == Z_OK;
  const size_t room = deflateBound(&z, static_cast<uLong>(end - begin)) + 16;
  out.bytes.reset(new (std::nothrow) unsigned char[room]);
  ok = ok && out.bytes != nullptr;
  if (ok) {
    z.next_in = const_cast<unsigned char*>(filtered + begin);
    z.avail_in = static_cast<uInt>(end - begin);
    z.next_out = out.bytes.get();
    z.avail_out = static_cast<uInt>(room);
    const bool last = end == total;
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = (last ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0;
  }
  out.size = ok ? room - z.avail_out : 0;
  deflateEnd(&z);
  return out;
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

// Everything the bands share while the file is made.
class BandEncoder {
 public:
  BandEncoder(const PngRows& rows, FileWriter& out)
      : rows(rows),
        out(out),
        rowBytes(size_t(rows.width) * kPixel),
        stride(rowBytes + 1),
        total(stride * size_t(rows.height)),
        filtered(new unsigned char[total]),
        zeros(rowBytes, 0),
        bandCount((rows.height + kBandRows - 1) / kBandRows) {}

  // The IDAT chunks, band after band. False when the compression failed.
  bool run() {
    int next = 0;
    const size_t tokens = 4 * size_t(tbb::this_task_arena::max_concurrency());
    tbb::parallel_pipeline(
        tokens, tbb::make_filter<void, int>(tbb::filter_mode::serial_in_order,
                                            [&](tbb::flow_control& control) {
                                              if (next == bandCount) control.stop();
                                              return next++;
                                            }) &
                    tbb::make_filter<int, int>(tbb::filter_mode::parallel, [&](int band) { return filterBand(band); }) &
                    // In order: once band b passes, every band before it is filtered, and
                    // with them the bytes that prime b's compression.
                    tbb::make_filter<int, int>(tbb::filter_mode::serial_in_order, [](int band) { return band; }) &
                    tbb::make_filter<int, DeflatedBand>(tbb::filter_mode::parallel,
                                                        [&](int band) { return deflateBand(band); }) &
                    tbb::make_filter<DeflatedBand, void>(tbb::filter_mode::serial_in_order,
                                                         [&](const DeflatedBand& band) { writeBand(band); }));
    return !failed;
  }

 private:
  std::pair<size_t, size_t> bytesOf(int band) const {
    const size_t begin = size_t(band) * kBandRows * stride;
    return {begin, std::min(total, begin + kBandRows * stride)};
  }

  int filterBand(int band) {
    const int first = band * kBandRows, last = std::min(rows.height, first + kBandRows);
    const int fromRow = first > 0 ? first - 1 : first;  // the row above the band too
    const int count = last - fromRow;
    std::vector<unsigned char>& scratch = scratches.local();
    if (scratch.size() < size_t(count) * rowBytes) scratch.resize(size_t(count) * rowBytes);
    const unsigned char* made = rows.rows(fromRow, count, scratch.data());
    for (int y = first; y < last; ++y) {
      const unsigned char* row = made + size_t(y - fromRow) * rowBytes;
      FilterRow(row, y > 0 ? row - rowBytes : zeros.data(), rowBytes, filtered.get() + size_t(y) * stride);
    }
    return band;
  }

  DeflatedBand deflateBand(int band) {
    DeflatedBand result;
    if (!failed) {
      const auto [begin, end] = bytesOf(band);
      result = DeflateBand(filtered.get(), begin, end, total);
    }
    result.band = band;
    return result;
  }

  void writeBand(const DeflatedBand& band) {
    if (band.size == 0) failed = true;
    if (failed) return;
    const auto [begin, end] = bytesOf(band.band);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(end - begin));
    // The zlib header (deflate, 32 KB window, default level) goes before the first
    // band, the checksum of everything after the last.
    static constexpr unsigned char kZlibHeader[2] = {0x78, 0x9C};
    unsigned char checksum[4];
    BigEndian(static_cast<uint32_t>(adler), checksum);
    const bool first = band.band == 0, last = band.band == bandCount - 1;
    out.putChunk("IDAT", first ? kZlibHeader : nullptr, first ? 2 : 0, band.bytes.get(), band.size,
                 last ? checksum : nullptr, last ? 4 : 0);
  }

  const PngRows& rows;
  FileWriter& out;
  const size_t rowBytes, stride, total;
  const std::unique_ptr<unsigned char[]> filtered;  // every row, its filter type first
  const std::vector<unsigned char> zeros;           // the row above the first
  const int bandCount;
  tbb::enumerable_thread_specific<std::vector<unsigned char>> scratches;
  uLong adler = 1;
  std::atomic<bool> failed = false;  // a band could not be compressed: the rest is not worth it
};

}  // namespace

ImageWriteResult WritePngRows(const std::string& path, const PngRows& rows, const std::vector<ImageText>& text) {
  ImageWriteResult result;
  const bool keysOk = std::all_of(text.begin(), text.end(), [](const ImageText& t) {
    return PngTextKey(t.key) && t.value.find('\0') == std::string::npos;
  });
  if (rows.width <= 0 || rows.height <= 0 || !rows.rows || !keysOk) {
    result.error = std::make_error_code(std::errc::invalid_argument);
    return result;
  }
  result.error = WriteFileAtomically(path, [&](FILE* file) {
    FileWriter out{file};
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.put(kSignature, sizeof(kSignature));
    unsigned char header[13];
    BigEndian(static_cast<uint32_t>(rows.width), header);
    BigEndian(static_cast<uint32_t>(rows.height), header + 4);
    const unsigned char layout[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, not interlaced
    std::copy(layout, layout + 5, header + 8);
    out.putChunk("IHDR", header, sizeof(header));
    for (const ImageText& t : text) {
      std::vector<unsigned char> chunk(t.key.begin(), t.key.end());
      chunk.push_back(0);
      chunk.insert(chunk.end(), t.value.begin(), t.value.end());
      out.putChunk("tEXt", chunk.data(), chunk.size());
    }
    try {
      BandEncoder encoder(rows, out);
      if (!encoder.run()) return ENOMEM;
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    out.putChunk("IEND", nullptr, 0);
    if (out.error == 0 && std::fflush(file) != 0) out.error = errno != 0 ? errno : EIO;
    return out.error;
  });
  return result;
}

}  // namespace VUtils
